#!/usr/bin/env bash
# The main job: build the plug-in, install it for this user, and render the built-in demo phrase
# through it with a few settings to out/*.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh build
bash scripts/install.sh build

render=build/tools/brimvale-render
mkdir -p out
"$render" -o out/00-dry.wav --set mix=0
"$render" -o out/01-digital-default.wav
"$render" -o out/02-digital-pingpong.wav --set dTime=300 --set dFeedback=55 --set dPingPong=100 --set mix=40
"$render" -o out/03-digital-dark-long.wav --set dTime=620 --set dRatio=1.5 --set dFeedback=70 --set dHiCut=2500 --set dLoCut=150 --set mix=35
"$render" -o out/04-digital-synced.wav --set sync=1 --set syncNote=1/8D --bpm 100 --set dFeedback=45
"$render" -o out/05-tape-multihead.wav --preset "Heads 1+3"
"$render" -o out/06-tape-dub.wav --preset "Dub Runaway" --tail 8
"$render" -o out/07-analog-pedal.wav --preset "Pedal Echo"
"$render" -o out/08-early-digital-rack.wav --preset "12-Bit Rack"
"$render" -o out/09-mechanical-swirl.wav --preset "Swirl Echo"
"$render" -o out/10-cloud-bloom.wav --preset "Bloom Swell" --tail 6
"$render" -o out/11-pitch-octave-climb.wav --preset "Octave Up Climb"
"$render" -o out/12-multitap-bouncing-ball.wav --preset "Bouncing Ball"
"$render" -o out/13-reverse-swell-flip.wav --preset "Swell and Flip" --tail 6
"$render" -o out/14-filter-slow-sweep.wav --preset "Slow Sweep" --tail 6
echo "rendered:"
ls -1 out/*.wav
