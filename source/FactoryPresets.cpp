/*
 * Holds the built-in presets as one fixed table and answers lookups on it. The table is built
 * once, kept for the life of the program and handed out by const reference, so the lookups here
 * read the same rows and copy none of them. A preset's number is its position in that table: a
 * search by name yields the number, the number yields a pointer to the row, and the row yields its
 * full display name. That last step borrows the engine's name from the engine table, so the engine
 * number in a row must match that table's order.
 */
#include "FactoryPresets.h"

#include "EngineTable.h"

namespace hvn
{

namespace
{

// One row per preset: engine, category, name, trim in dB, then the settings in the order they are
// applied. Engine parameters come first, the shared ones (sync, syncNote, duck) last. Values are
// plain: ms, %, Hz, semitones, cents, dB; choices by index.
//
// Choice indices used below:
//   syncNote     5 = 1/16, 8 = 1/8, 9 = 1/8D, 10 = 1/4T, 11 = 1/4
//   tHeads       0 "1", 4 "1+2", 7 "1+3", 10 "1+2+3", 11 "2+3+4", 14 "1+2+3+4"
//   aVoicing     0 Compact (600 ms), 1 Rack (1000 ms)
//   eFilters     0 Filtered, 1 Raw;   eTimeMode 0 Crossfade, 1 Stepped;   eTimeVsBw 0 Full Rate, 1 Fixed Memory
//   mcMode       0 Oil Can, 1 Magnetic Drum;   mcWipers index = wipers - 1
//   mcHeads      3 "4", 8 "2+4", 9 "1+2+4", 10 "1+3+4", 12 "1+2+3+4"
//   pDual        0 One, 1 Dual L/R;   pFirstOnly 0 Every Repeat, 1 First Repeat
//   xMode        0 Multi-Tap, 1 Dual;   xRouting 0 Parallel, 1 Series, 2 Cross
//   rDirection   0 Forward, 1 Reverse;   rFbMode 0 Stay Reversed, 1 Flip
//   fLfoShape    0 Sine, 1 Triangle, 2 Random;   fMode 0 LP .. 1 BP .. 2 HP (continuous)
std::vector<Preset> buildTable()
{
    // Row order matters: a row's position is its preset number, so inserting or moving a row
    // renumbers those after it. The sixteen Digital rows take 0 to 15, which makes "Rockabilly
    // Slap" number 16. Trims are fixed figures, not computed from the settings, so changing a
    // setting leaves the old trim in place. Nothing here checks identifiers or ranges. Where a
    // synced row also gives a time, the two agree at 120 BPM: a quarter is 500 ms, a dotted eighth
    // 375 ms, a quarter triplet 333.33 ms. An empty settings list, as in "Init", is valid.
    return {
        // ---- Digital ---------------------------------------------------------------------------
        { 0, "Clean Digital / Basics", "Init", 0.00f, {} },
        { 0, "Clean Digital / Basics", "Quarter Note", 0.02f, { { "dTime", 500 }, { "dFeedback", 38 }, { "sync", 1 }, { "syncNote", 11 } } },
        { 0, "Clean Digital / Basics", "Dotted Eighth", -0.15f, { { "dTime", 375 }, { "dFeedback", 40 }, { "sync", 1 }, { "syncNote", 9 } } },
        { 0, "Clean Digital / Basics", "Eighth Repeats", -0.08f, { { "dTime", 250 }, { "dFeedback", 45 }, { "sync", 1 }, { "syncNote", 8 } } },
        { 0, "Clean Digital / Ping-Pong", "Ping-Pong Quarter", 2.64f, { { "dTime", 500 }, { "dFeedback", 45 }, { "dPingPong", 100 }, { "sync", 1 }, { "syncNote", 11 } } },
        { 0, "Clean Digital / Ping-Pong", "Ping-Pong Dotted", 2.96f, { { "dTime", 375 }, { "dFeedback", 48 }, { "dPingPong", 100 }, { "dHiCut", 12000 }, { "sync", 1 }, { "syncNote", 9 } } },
        { 0, "Clean Digital / Ping-Pong", "Half Cross", 1.71f, { { "dFeedback", 55 }, { "dPingPong", 50 }, { "dRatio", 1.5f }, { "dTime", 320 } } },
        { 0, "Clean Digital / Slap & Width", "Digital Slap", 1.17f, { { "dTime", 95 }, { "dFeedback", 10 }, { "dHiCut", 9000 } } },
        { 0, "Clean Digital / Slap & Width", "Short Double", 0.85f, { { "dTime", 32 }, { "dRatio", 1.25f }, { "dFeedback", 0 } } },
        { 0, "Clean Digital / Slap & Width", "Wide Haas", 0.51f, { { "dTime", 8 }, { "dRatio", 3 }, { "dFeedback", 0 } } },
        { 0, "Clean Digital / Slap & Width", "Stereo Spread", 0.45f, { { "dTime", 140 }, { "dRatio", 1.5f }, { "dFeedback", 20 }, { "dHiCut", 12000 } } },
        { 0, "Clean Digital / Resonators", "Metal Comb", -4.29f, { { "dTime", 3.2f }, { "dRatio", 1.41f }, { "dFeedback", 90 }, { "dLoCut", 120 } } },
        { 0, "Clean Digital / Resonators", "Robot Voice", -4.60f, { { "dTime", 10 }, { "dFeedback", 85 }, { "dLoCut", 150 }, { "dHiCut", 6000 } } },
        // Meant to hold: each pass returns at full level, so it grows with the playing; on the short
        // demo phrase it measures about 2 LU under Init because its first repeat comes at 1.2 s.
        { 0, "Clean Digital / Long", "Endless Hold", -1.35f, { { "dTime", 1200 }, { "dRatio", 1.25f }, { "dFeedback", 100 } } },
        { 0, "Clean Digital / Long", "Thin Repeats", 5.08f, { { "dTime", 650 }, { "dFeedback", 70 }, { "dLoCut", 600 }, { "dHiCut", 4000 } } },
        { 0, "Clean Digital / Ducked", "Ducked Vocal Echo", 0.30f, { { "dFeedback", 45 }, { "dHiCut", 8000 }, { "duckAmount", 80 }, { "duckThresh", -30 }, { "duckRelease", 300 }, { "sync", 1 }, { "syncNote", 11 } } },

        // ---- Tape ------------------------------------------------------------------------------
        { 1, "50s Studio Slap / Classic", "Rockabilly Slap", 3.41f, { { "tTime", 115 }, { "tFeedback", 15 }, { "tBass", -2 }, { "tDrive", 40 }, { "tPreamp", 25 }, { "tWow", 6 }, { "tFlutter", 8 } } },
        { 1, "50s Studio Slap / Classic", "Vocal Slap", 3.36f, { { "tTime", 135 }, { "tFeedback", 10 }, { "tBass", -3 }, { "tTreble", -1.5f }, { "tDrive", 25 }, { "tWow", 5 }, { "tFlutter", 6 } } },
        { 1, "50s Studio Slap / Classic", "Tight Slap", 3.43f, { { "tTime", 70 }, { "tFeedback", 5 }, { "tBass", -2 }, { "tDrive", 30 }, { "tWow", 4 }, { "tFlutter", 6 } } },
        { 1, "70s Tape Echo / Multi-Head", "Heads 1+2", 1.60f, { { "tTime", 180 }, { "tHeads", 4 }, { "tFeedback", 50 }, { "tDrive", 30 }, { "tWow", 20 }, { "tFlutter", 20 }, { "tSplice", 25 }, { "tHiss", 12 } } },
        { 1, "70s Tape Echo / Multi-Head", "Heads 1+3", 2.39f, { { "tTime", 160 }, { "tHeads", 7 }, { "tFeedback", 55 }, { "tDrive", 30 }, { "tWow", 20 }, { "tFlutter", 20 }, { "tSplice", 30 }, { "tHiss", 15 } } },
        { 1, "70s Tape Echo / Multi-Head", "Heads 2+3+4", 1.94f, { { "tTime", 140 }, { "tHeads", 11 }, { "tFeedback", 52 }, { "tTreble", -1 }, { "tDrive", 30 }, { "tWow", 22 }, { "tFlutter", 20 }, { "tSplice", 30 }, { "tHiss", 15 } } },
        { 1, "70s Tape Echo / Multi-Head", "All Heads", -0.53f, { { "tTime", 130 }, { "tHeads", 14 }, { "tFeedback", 60 }, { "tTreble", -1.5f }, { "tDrive", 32 }, { "tWow", 20 }, { "tFlutter", 20 }, { "tSplice", 30 }, { "tHiss", 15 } } },
        { 1, "70s Tape Echo / Multi-Head", "Dub Runaway", -1.68f, { { "tTime", 330 }, { "tHeads", 0 }, { "tFeedback", 104 }, { "tDrive", 45 }, { "tWow", 25 }, { "tFlutter", 20 }, { "tHiss", 15 }, { "tTreble", -3 } } },
        { 1, "60s Portable Echo / Classic", "Cartridge Slap", 3.71f, { { "tTime", 95 }, { "tFeedback", 20 }, { "tTreble", 2 }, { "tBass", -4 }, { "tDrive", 35 }, { "tPreamp", 30 }, { "tWow", 30 }, { "tFlutter", 15 }, { "tAge", 20 } } },
        { 1, "60s Portable Echo / Classic", "Cartridge Long", 3.24f, { { "tTime", 420 }, { "tFeedback", 50 }, { "tTreble", 2.5f }, { "tBass", -5 }, { "tDrive", 25 }, { "tPreamp", 30 }, { "tWow", 35 }, { "tFlutter", 12 }, { "tAge", 30 } } },
        { 1, "60s Portable Echo / Classic", "Warm Cartridge Echo", 3.38f, { { "tFeedback", 53.26f }, { "tTreble", 3.2036f }, { "tBass", -5.1176f }, { "tDrive", 19.42f }, { "tWow", 33.83f }, { "tFlutter", 10.6f }, { "tAge", 29.95f },
                                                                          { "tTime", 250 }, { "tHeads", 0 }, { "tHiss", 0 }, { "tSplice", 0 }, { "tPreamp", 30 } } },
        { 1, "Worn Tape / Lo-Fi", "Old Loop", 3.48f, { { "tTime", 380 }, { "tFeedback", 55 }, { "tTreble", -3 }, { "tDrive", 40 }, { "tWow", 45 }, { "tFlutter", 35 }, { "tHiss", 35 }, { "tSplice", 60 }, { "tAge", 65 } } },
        { 1, "Worn Tape / Lo-Fi", "Warped Memory", 4.39f, { { "tTime", 520 }, { "tFeedback", 50 }, { "tBass", 2 }, { "tTreble", -4 }, { "tDrive", 30 }, { "tWow", 85 }, { "tFlutter", 30 }, { "tHiss", 20 }, { "tSplice", 30 }, { "tAge", 55 } } },
        { 1, "60s Studio Tape / Doubling", "Tape Double", 3.09f, { { "tTime", 30 }, { "tFeedback", 0 }, { "tDrive", 20 }, { "tWow", 45 }, { "tFlutter", 15 } } },
        { 1, "60s Studio Tape / Doubling", "Wide Double", 3.01f, { { "tTime", 42 }, { "tFeedback", 0 }, { "tBass", -2 }, { "tDrive", 20 }, { "tWow", 55 }, { "tFlutter", 20 } } },
        { 1, "70s Tape Echo / Ducked", "Ducked Tape", 2.46f, { { "tTime", 340 }, { "tHeads", 0 }, { "tFeedback", 50 }, { "tDrive", 30 }, { "tWow", 20 }, { "tFlutter", 18 }, { "tHiss", 8 }, { "duckAmount", 70 }, { "duckThresh", -28 }, { "duckRelease", 350 } } },
        { 1, "60s Studio Tape / Machines", "Bright Studio Tape", 2.75f, { { "tTime", 250 }, { "tFeedback", 35 }, { "tBass", -1 }, { "tTreble", 3 }, { "tDrive", 20 }, { "tWow", 6 }, { "tFlutter", 6 } } },
        { 1, "60s Studio Tape / Machines", "Bright Mastering Tape", 2.26f, { { "tTime", 220 }, { "tFeedback", 30 }, { "tBass", 1.5f }, { "tTreble", 2 }, { "tDrive", 15 }, { "tWow", 3 }, { "tFlutter", 4 } } },
        { 1, "60s Studio Tape / Machines", "Warm Valve Tape", 4.09f, { { "tTime", 280 }, { "tFeedback", 40 }, { "tBass", 2.5f }, { "tTreble", -2.5f }, { "tDrive", 35 }, { "tPreamp", 55 }, { "tWow", 10 }, { "tFlutter", 8 } } },
        { 1, "70s Tape Echo / Classic", "Dark Wobbly Multi-Head Echo", 4.87f, { { "tTime", 190 }, { "tHeads", 10 }, { "tFeedback", 50 }, { "tBass", 2 }, { "tTreble", -5 }, { "tDrive", 35 }, { "tWow", 45 }, { "tFlutter", 30 }, { "tHiss", 10 }, { "tSplice", 20 }, { "tAge", 20 } } },
        { 1, "70s Tape Echo / Classic", "Chrome Tape Modern", 3.68f, { { "tTime", 280 }, { "tFeedback", 40 }, { "tTreble", 2.5f }, { "tDrive", 20 }, { "tWow", 8 }, { "tFlutter", 8 } } },
        { 1, "70s Tape Echo / Classic", "Chrome Tape Vintage", 3.05f, { { "tTime", 300 }, { "tFeedback", 45 }, { "tTreble", 1.5f }, { "tDrive", 30 }, { "tWow", 18 }, { "tFlutter", 15 }, { "tHiss", 10 }, { "tAge", 20 } } },
        { 1, "70s Tape Echo / Classic", "Chrome Tape Classic", 3.82f, { { "tTime", 290 }, { "tFeedback", 42 }, { "tTreble", 2 }, { "tDrive", 25 }, { "tWow", 12 }, { "tFlutter", 12 }, { "tHiss", 5 } } },
        { 1, "70s Tape Echo / Classic", "Loose Tape Vintage", 3.38f, { { "tTime", 360 }, { "tFeedback", 48 }, { "tTreble", -1.5f }, { "tDrive", 32 }, { "tWow", 55 }, { "tFlutter", 35 }, { "tHiss", 12 }, { "tSplice", 15 }, { "tAge", 30 } } },
        { 1, "70s Tape Echo / Classic", "Loose Tape Modern", 2.23f, { { "tTime", 340 }, { "tFeedback", 42 }, { "tTreble", 0.5f }, { "tDrive", 22 }, { "tWow", 42 }, { "tFlutter", 28 } } },
        { 1, "70s Tape Echo / Classic", "Loose Tape Classic", 2.89f, { { "tTime", 350 }, { "tFeedback", 45 }, { "tTreble", -0.5f }, { "tDrive", 28 }, { "tWow", 48 }, { "tFlutter", 30 }, { "tHiss", 6 }, { "tAge", 12 } } },
        { 1, "70s Tape Echo / Classic", "Tape Echo Vintage", 2.33f, { { "tTime", 400 }, { "tFeedback", 48 }, { "tTreble", -2 }, { "tDrive", 35 }, { "tWow", 25 }, { "tFlutter", 22 }, { "tHiss", 15 }, { "tSplice", 20 }, { "tAge", 30 } } },
        { 1, "70s Tape Echo / Classic", "Tape Echo Modern", 3.37f, { { "tTime", 380 }, { "tFeedback", 42 }, { "tTreble", 0.5f }, { "tDrive", 22 }, { "tWow", 12 }, { "tFlutter", 10 } } },
        { 1, "70s Tape Echo / Classic", "Tape Echo Classic", 3.36f, { { "tTime", 390 }, { "tFeedback", 45 }, { "tTreble", -1 }, { "tDrive", 28 }, { "tWow", 20 }, { "tFlutter", 15 }, { "tHiss", 8 }, { "tSplice", 10 }, { "tAge", 12 } } },
        { 1, "80s Cassette / Decks", "Bright Cassette Echo", 2.61f, { { "tTime", 260 }, { "tFeedback", 40 }, { "tBass", -2 }, { "tTreble", 4 }, { "tDrive", 30 }, { "tWow", 25 }, { "tFlutter", 30 }, { "tHiss", 25 }, { "tAge", 15 } } },
        { 1, "70s Tape Echo / Driven", "Bright Distressed Echo", -0.40f, { { "tTime", 290 }, { "tFeedback", 62 }, { "tBass", -2 }, { "tTreble", 4.5f }, { "tDrive", 85 }, { "tPreamp", 50 }, { "tWow", 30 }, { "tFlutter", 25 }, { "tHiss", 15 }, { "tAge", 40 } } },
        { 1, "70s Tape Echo / Driven", "Dark Driven Overdriven Echo", 4.59f, { { "tTime", 360 }, { "tFeedback", 58 }, { "tBass", 3 }, { "tTreble", -6 }, { "tDrive", 90 }, { "tPreamp", 70 }, { "tWow", 22 }, { "tFlutter", 18 }, { "tHiss", 10 } } },
        { 1, "70s Tape Echo / Driven", "Warm Saturated Echo", 3.88f, { { "tTime", 330 }, { "tFeedback", 50 }, { "tBass", 2 }, { "tTreble", -2.5f }, { "tDrive", 65 }, { "tPreamp", 40 }, { "tWow", 18 }, { "tFlutter", 14 } } },

        // ---- Analog ----------------------------------------------------------------------------
        { 2, "70s Analog Pedal / Classic", "Pedal Echo", 3.06f, { { "aVoicing", 0 }, { "aTime", 320 }, { "aFeedback", 45 }, { "aBandwidth", 45 }, { "aTone", 60 }, { "aDrive", 50 }, { "aNoise", 15 }, { "aModDepth", 10 }, { "aModRate", 0.5f } } },
        { 2, "70s Analog Pedal / Classic", "Analog Slap", 2.87f, { { "aVoicing", 0 }, { "aTime", 90 }, { "aFeedback", 15 }, { "aBandwidth", 60 }, { "aTone", 70 }, { "aDrive", 55 }, { "aNoise", 10 } } },
        { 2, "70s Analog Pedal / Classic", "Long and Murky", 3.63f, { { "aVoicing", 0 }, { "aTime", 590 }, { "aFeedback", 62 }, { "aBandwidth", 20 }, { "aTone", 35 }, { "aDrive", 55 }, { "aNoise", 30 }, { "aModDepth", 15 }, { "aModRate", 0.4f } } },
        { 2, "70s Analog Pedal / Classic", "Oscillator", -3.60f, { { "aVoicing", 0 }, { "aTime", 280 }, { "aFeedback", 105 }, { "aBandwidth", 50 }, { "aTone", 60 }, { "aDrive", 65 }, { "aNoise", 20 }, { "aModDepth", 12 }, { "aModRate", 0.3f }, { "aGlide", 400 } } },
        { 2, "70s Analog Pedal / Classic", "Dark Chorused Bucket Echo", 2.58f, { { "aFeedback", 59.97f }, { "aBandwidth", 37.74f }, { "aTone", 39.48f }, { "aDrive", 53.7f }, { "aModDepth", 32.48f }, { "aModRate", 0.6865f },
                                                                                { "aTime", 247.3f }, { "aNoise", 5 }, { "aCompander", 100 }, { "aLoCut", 40 }, { "aVoicing", 0 } } },
        { 2, "70s Analog Pedal / Modulated", "Wobble Echo", 2.73f, { { "aVoicing", 0 }, { "aTime", 350 }, { "aFeedback", 48 }, { "aBandwidth", 45 }, { "aTone", 55 }, { "aDrive", 50 }, { "aNoise", 15 }, { "aModDepth", 55 }, { "aModRate", 1.8f } } },
        { 2, "70s Analog Pedal / Modulated", "Warm Chorused Chorus Echo", 2.06f, { { "aVoicing", 0 }, { "aTime", 220 }, { "aFeedback", 40 }, { "aBandwidth", 40 }, { "aTone", 45 }, { "aDrive", 55 }, { "aNoise", 8 }, { "aModDepth", 40 }, { "aModRate", 0.9f } } },
        { 2, "80s Analog Rack / Classic", "Rack Long", 3.75f, { { "aVoicing", 1 }, { "aTime", 850 }, { "aFeedback", 50 }, { "aBandwidth", 80 }, { "aTone", 70 }, { "aDrive", 45 }, { "aNoise", 20 } } },
        { 2, "80s Analog Rack / Classic", "Warm Chorused Rack Analog", 1.84f, { { "aVoicing", 1 }, { "aTime", 380 }, { "aFeedback", 45 }, { "aBandwidth", 55 }, { "aTone", 55 }, { "aDrive", 50 }, { "aNoise", 10 }, { "aModDepth", 30 }, { "aModRate", 0.75f } } },
        { 2, "80s Analog Rack / Classic", "Analog Rack Modern", 1.62f, { { "aVoicing", 1 }, { "aTime", 400 }, { "aFeedback", 42 }, { "aBandwidth", 80 }, { "aTone", 85 }, { "aLoCut", 60 }, { "aDrive", 40 }, { "aNoise", 5 } } },
        { 2, "80s Analog Rack / Classic", "Analog Rack Vintage", 2.12f, { { "aVoicing", 1 }, { "aTime", 420 }, { "aFeedback", 48 }, { "aBandwidth", 50 }, { "aTone", 60 }, { "aDrive", 55 }, { "aNoise", 35 }, { "aModDepth", 10 }, { "aModRate", 0.4f } } },
        { 2, "80s Analog Rack / Classic", "Analog Rack Classic", 1.92f, { { "aVoicing", 1 }, { "aTime", 410 }, { "aFeedback", 45 }, { "aBandwidth", 65 }, { "aTone", 72 }, { "aDrive", 48 }, { "aNoise", 18 } } },
        { 2, "80s Analog Rack / Modulated", "Chorused Repeats", 4.44f, { { "aVoicing", 1 }, { "aTime", 450 }, { "aFeedback", 50 }, { "aBandwidth", 60 }, { "aTone", 65 }, { "aDrive", 45 }, { "aNoise", 12 }, { "aModDepth", 45 }, { "aModRate", 0.6f } } },
        { 2, "80s Analog Pedal / Classic", "Bucket Brigade Vintage", 0.75f, { { "aVoicing", 0 }, { "aTime", 380 }, { "aFeedback", 50 }, { "aBandwidth", 35 }, { "aTone", 50 }, { "aDrive", 58 }, { "aNoise", 40 }, { "aModDepth", 12 }, { "aModRate", 0.5f } } },
        { 2, "80s Analog Pedal / Classic", "Bucket Brigade Modern", 1.48f, { { "aVoicing", 0 }, { "aTime", 360 }, { "aFeedback", 45 }, { "aBandwidth", 70 }, { "aTone", 80 }, { "aLoCut", 60 }, { "aDrive", 45 }, { "aNoise", 8 } } },
        { 2, "80s Analog Pedal / Classic", "Bucket Brigade Classic", 1.38f, { { "aVoicing", 0 }, { "aTime", 370 }, { "aFeedback", 48 }, { "aBandwidth", 50 }, { "aTone", 65 }, { "aDrive", 52 }, { "aNoise", 20 }, { "aModDepth", 6 } } },
        { 2, "80s Analog Pedal / Classic", "Bucket Duck Modern", 0.66f, { { "aVoicing", 0 }, { "aTime", 340 }, { "aFeedback", 48 }, { "aBandwidth", 70 }, { "aTone", 80 }, { "aLoCut", 60 }, { "aDrive", 45 }, { "aNoise", 8 }, { "duckAmount", 65 }, { "duckThresh", -30 }, { "duckRelease", 220 } } },
        { 2, "80s Analog Pedal / Classic", "Bucket Duck Vintage", 2.65f, { { "aVoicing", 0 }, { "aTime", 400 }, { "aFeedback", 52 }, { "aBandwidth", 35 }, { "aTone", 50 }, { "aDrive", 58 }, { "aNoise", 35 }, { "aModDepth", 12 }, { "aModRate", 0.5f }, { "duckAmount", 70 }, { "duckThresh", -32 }, { "duckRelease", 350 } } },
        { 2, "80s Analog Pedal / Classic", "Bucket Duck Classic", 0.77f, { { "aVoicing", 0 }, { "aTime", 380 }, { "aFeedback", 50 }, { "aBandwidth", 50 }, { "aTone", 65 }, { "aDrive", 52 }, { "aNoise", 20 }, { "duckAmount", 65 }, { "duckThresh", -30 }, { "duckRelease", 280 } } },

        // ---- Early Digital ---------------------------------------------------------------------
        { 3, "80s Rack Digital / Classic", "12-Bit Rack", 0.43f, { { "eRate", 32000 }, { "eBits", 12 }, { "eCompand", 60 }, { "eTimeMode", 1 }, { "eTimeVsBw", 1 }, { "eNoise", 10 }, { "eFeedback", 35 } } },
        // A long memory: the first repeat comes 1.6 s late, so on the short demo phrase it measures
        // about 1.7 LU under Init; with a longer phrase it sits with the others.
        { 3, "80s Rack Digital / Classic", "Rack Long Memory", 2.38f, { { "eTime", 1600 }, { "eFeedback", 45 }, { "eRate", 32000 }, { "eBits", 12 }, { "eCompand", 50 }, { "eTimeMode", 1 }, { "eTimeVsBw", 1 }, { "eNoise", 8 } } },
        { 3, "80s Rack Digital / Classic", "Grainy Swirled Rack Digital", -0.10f, { { "eTime", 420 }, { "eFeedback", 45 }, { "eRate", 24000 }, { "eBits", 10 }, { "eCompand", 40 }, { "eNoise", 12 }, { "eModDepth", 25 }, { "eModRate", 0.7f } } },
        { 3, "80s Rack Digital / Classic", "Digital Rack Modern", -0.05f, { { "eTime", 400 }, { "eFeedback", 38 }, { "eRate", 40000 }, { "eBits", 14 }, { "eCompand", 30 }, { "eNoise", 3 } } },
        { 3, "80s Rack Digital / Classic", "Digital Rack Vintage", 0.18f, { { "eTime", 400 }, { "eFeedback", 40 }, { "eRate", 28000 }, { "eBits", 12 }, { "eCompand", 60 }, { "eHiCut", 9000 }, { "eTimeMode", 1 }, { "eNoise", 15 } } },
        { 3, "80s Rack Digital / Classic", "Digital Rack Classic", 0.17f, { { "eTime", 400 }, { "eFeedback", 40 }, { "eRate", 32000 }, { "eBits", 12 }, { "eCompand", 45 }, { "eTimeMode", 1 }, { "eNoise", 8 } } },
        { 3, "80s Rack Digital / Classic", "Quartz Digital Vintage", -0.15f, { { "eTime", 350 }, { "eFeedback", 42 }, { "eRate", 20000 }, { "eBits", 10 }, { "eCompand", 70 }, { "eTimeMode", 1 }, { "eTimeVsBw", 1 }, { "eNoise", 15 } } },
        { 3, "80s Rack Digital / Classic", "Quartz Digital Classic", -0.02f, { { "eTime", 350 }, { "eFeedback", 40 }, { "eRate", 25000 }, { "eBits", 12 }, { "eCompand", 55 }, { "eTimeMode", 1 }, { "eNoise", 8 } } },
        { 3, "90s Digital Pedal / Classic", "Pedal Digital", 0.26f, { { "eTime", 380 }, { "eFeedback", 40 }, { "eRate", 40000 }, { "eBits", 14 }, { "eHiCut", 10000 } } },
        { 3, "90s Digital Pedal / Modulated", "Pedal Modulate", 0.29f, { { "eTime", 420 }, { "eFeedback", 42 }, { "eRate", 40000 }, { "eBits", 14 }, { "eHiCut", 9000 }, { "eModDepth", 40 }, { "eModRate", 1.2f } } },
        { 3, "2000s Lo-Fi / Crushed", "Bit Crusher", 3.17f, { { "eTime", 300 }, { "eFeedback", 45 }, { "eRate", 16000 }, { "eBits", 6 }, { "eFilters", 1 }, { "eNoise", 10 } } },
        { 3, "2000s Lo-Fi / Crushed", "Toy Sampler", 4.70f, { { "eTime", 250 }, { "eFeedback", 40 }, { "eRate", 8000 }, { "eBits", 8 }, { "eCompand", 40 }, { "eHiCut", 5000 }, { "eLoCut", 200 }, { "eNoise", 15 } } },
        { 3, "2000s Lo-Fi / Crushed", "Extreme Crunch", 4.47f, { { "eTime", 320 }, { "eFeedback", 50 }, { "eRate", 5000 }, { "eBits", 4 }, { "eFilters", 1 }, { "eHiCut", 9000 }, { "eLoCut", 120 }, { "eNoise", 20 } } },
        { 3, "50s Radio Set / Broadcast", "Crunchy Swirled Telephone Line", -0.23f, { { "eFeedback", 60.87f }, { "eRate", 11009 }, { "eBits", 9.1077f }, { "eCompand", 31.41f }, { "eHiCut", 4106.7f }, { "eModDepth", 14.26f },
                                                                                       { "eTime", 250 }, { "eNoise", 0 }, { "eModRate", 0.5f } } },
        { 3, "50s Radio Set / Broadcast", "Grainy Swirled Medium Wave", -0.02f, { { "eTime", 280 }, { "eFeedback", 50 }, { "eRate", 12000 }, { "eBits", 10 }, { "eCompand", 40 }, { "eHiCut", 4500 }, { "eLoCut", 150 }, { "eNoise", 15 }, { "eModDepth", 20 }, { "eModRate", 0.35f } } },
        { 3, "50s Radio Set / Broadcast", "Grainy Swirled Broadcast Echo", -0.09f, { { "eTime", 330 }, { "eFeedback", 52 }, { "eRate", 16000 }, { "eBits", 10.5f }, { "eCompand", 35 }, { "eHiCut", 6000 }, { "eLoCut", 100 }, { "eNoise", 8 }, { "eModDepth", 16 }, { "eModRate", 0.45f } } },
        { 3, "50s Radio Set / Broadcast", "Grainy Swirled Transmitter", 0.71f, { { "eTime", 230 }, { "eFeedback", 55 }, { "eRate", 9000 }, { "eBits", 8.5f }, { "eCompand", 45 }, { "eHiCut", 3500 }, { "eLoCut", 250 }, { "eNoise", 20 }, { "eModDepth", 22 }, { "eModRate", 0.6f } } },
        { 3, "80s Rack Digital / Modulated", "Grainy Swirled Chorus Digital", 0.28f, { { "eTime", 360 }, { "eFeedback", 42 }, { "eRate", 28000 }, { "eBits", 11 }, { "eCompand", 45 }, { "eNoise", 6 }, { "eModDepth", 45 }, { "eModRate", 0.9f } } },
        { 3, "80s Sampler Delay / Rack", "Grainy Swirled Sampler Delay", 0.89f, { { "eTime", 440 }, { "eFeedback", 45 }, { "eRate", 26000 }, { "eBits", 12 }, { "eCompand", 20 }, { "eHiCut", 11000 }, { "eNoise", 5 }, { "eModDepth", 15 }, { "eModRate", 0.4f } } },
        { 3, "80s Sampler Delay / Rack", "Grainy Swirled Sampler Delay x2", 1.00f, { { "eTime", 880 }, { "eFeedback", 45 }, { "eRate", 13000 }, { "eBits", 12 }, { "eCompand", 20 }, { "eHiCut", 11000 }, { "eTimeVsBw", 1 }, { "eNoise", 5 }, { "eModDepth", 15 }, { "eModRate", 0.4f } } },
        { 3, "90s Studio Digital / Clean", "Clear Digital Modern", -0.05f, { { "eTime", 320 }, { "eFeedback", 35 }, { "eRate", 48000 }, { "eBits", 16 } } },
        { 3, "90s Studio Digital / Clean", "Clear Digital Classic", -0.14f, { { "eTime", 320 }, { "eFeedback", 35 }, { "eRate", 44100 }, { "eBits", 16 }, { "eHiCut", 16000 } } },
        { 3, "90s Studio Digital / Clean", "Clear Digital Vintage", -0.01f, { { "eTime", 320 }, { "eFeedback", 38 }, { "eRate", 40000 }, { "eBits", 15 }, { "eHiCut", 13000 }, { "eNoise", 2 } } },
        { 3, "90s Studio Digital / Clean", "Hi-Fi Digital Modern", 0.11f, { { "eTime", 450 }, { "eFeedback", 40 }, { "eRate", 48000 }, { "eBits", 16 }, { "eLoCut", 40 } } },
        { 3, "90s Studio Digital / Clean", "Hi-Fi Digital Vintage", 0.09f, { { "eTime", 450 }, { "eFeedback", 40 }, { "eRate", 44100 }, { "eBits", 14 }, { "eCompand", 20 }, { "eHiCut", 15000 }, { "eNoise", 2 } } },
        { 3, "90s Studio Digital / Clean", "Hi-Fi Digital Classic", 0.19f, { { "eTime", 450 }, { "eFeedback", 40 }, { "eRate", 44100 }, { "eBits", 16 }, { "eHiCut", 18000 } } },

        // ---- Mechanical ------------------------------------------------------------------------
        { 4, "50s Oil Can / Classic", "Swirl Echo", 6.36f, { { "mcTime", 280 }, { "mcFeedback", 45 }, { "mcWipers", 2 }, { "mcSwirl", 45 }, { "mcWander", 35 }, { "mcSmear", 50 }, { "mcTone", 45 }, { "mcLoCut", 120 }, { "mcDrive", 35 }, { "mcGrit", 25 } } },
        { 4, "50s Oil Can / Classic", "Underwater", 7.75f, { { "mcTime", 320 }, { "mcFeedback", 55 }, { "mcWipers", 3 }, { "mcSwirl", 80 }, { "mcWander", 60 }, { "mcSmear", 80 }, { "mcTone", 10 }, { "mcLoCut", 80 }, { "mcDrive", 30 }, { "mcGrit", 15 } } },
        { 4, "50s Oil Can / Classic", "Shimmer Slap", 5.65f, { { "mcTime", 90 }, { "mcFeedback", 25 }, { "mcWipers", 0 }, { "mcSwirl", 55 }, { "mcWander", 25 }, { "mcSmear", 30 }, { "mcTone", 85 }, { "mcLoCut", 200 }, { "mcDrive", 25 }, { "mcGrit", 10 } } },
        { 4, "50s Oil Can / Classic", "Haunted Runaway", 7.29f, { { "mcTime", 360 }, { "mcFeedback", 102 }, { "mcWipers", 2 }, { "mcSwirl", 60 }, { "mcWander", 50 }, { "mcSmear", 65 }, { "mcTone", 35 }, { "mcLoCut", 150 }, { "mcDrive", 45 }, { "mcGrit", 35 } } },
        { 4, "60s Drum Echo / Classic", "Drum Gallop", 1.79f, { { "mcMode", 1 }, { "mcTime", 480 }, { "mcHeads", 9 }, { "mcFeedback", 40 }, { "mcSwirl", 35 }, { "mcWander", 10 }, { "mcSmear", 0 }, { "mcTone", 60 }, { "mcLoCut", 90 }, { "mcDrive", 40 }, { "mcGrit", 10 } } },
        { 4, "60s Drum Echo / Classic", "Valve Slap", 2.52f, { { "mcMode", 1 }, { "mcTime", 140 }, { "mcHeads", 3 }, { "mcFeedback", 20 }, { "mcSwirl", 25 }, { "mcWander", 10 }, { "mcSmear", 10 }, { "mcTone", 65 }, { "mcLoCut", 100 }, { "mcDrive", 60 }, { "mcGrit", 8 } } },
        { 4, "60s Drum Echo / Classic", "All Heads Wash", 2.23f, { { "mcMode", 1 }, { "mcTime", 450 }, { "mcHeads", 12 }, { "mcFeedback", 60 }, { "mcSwirl", 40 }, { "mcWander", 15 }, { "mcSmear", 60 }, { "mcTone", 50 }, { "mcLoCut", 110 }, { "mcDrive", 40 }, { "mcGrit", 12 } } },
        // Heads 2 and 4 sit at a half and a whole quarter-note triplet: repeats fall on the triplet-eighth grid.
        { 4, "60s Drum Echo / Classic", "Triplet Drum", 1.99f, { { "mcMode", 1 }, { "mcTime", 333.33f }, { "mcHeads", 8 }, { "mcFeedback", 45 }, { "mcSwirl", 30 }, { "mcWander", 10 }, { "mcSmear", 15 }, { "mcTone", 55 }, { "mcLoCut", 100 }, { "mcDrive", 40 }, { "mcGrit", 10 },
                                                                { "sync", 1 }, { "syncNote", 10 } } },
        { 4, "60s Drum Echo / Classic", "Smeared Drum Echo", 1.69f, { { "mcMode", 1 }, { "mcTime", 380 }, { "mcHeads", 10 }, { "mcFeedback", 50 }, { "mcSwirl", 45 }, { "mcWander", 20 }, { "mcSmear", 90 }, { "mcTone", 45 }, { "mcLoCut", 100 }, { "mcDrive", 35 }, { "mcGrit", 15 } } },

        // ---- Cloud -----------------------------------------------------------------------------
        { 5, "2010s Cloud / Diffused", "Soft Cloud", -0.72f, { { "cTime", 180 }, { "cFeedback", 55 }, { "cDiffuse", 65 }, { "cDamp", 6000 }, { "cBuild", 25 }, { "cSpread", 2 } } },
        { 5, "2010s Cloud / Diffused", "Bloom Swell", 2.26f, { { "cTime", 250 }, { "cFeedback", 75 }, { "cDiffuse", 80 }, { "cBuild", 60 }, { "cSpread", 4 }, { "cDamp", 8000 } } },
        // Only the left input enters and every pass swaps sides, so the haze bounces.
        { 5, "2010s Cloud / Diffused", "Ping-Pong Haze", -0.92f, { { "cTime", 300 }, { "cFeedback", 60 }, { "cDiffuse", 55 }, { "cDamp", 7000 }, { "cBuild", 15 }, { "cCross", 100 }, { "cInSide", -100 } } },
        { 5, "2010s Cloud / Diffused", "Grain Storm", 0.94f, { { "cTime", 140 }, { "cRatio", 1.5f }, { "cFeedback", 70 }, { "cDiffuse", 70 }, { "cDamp", 12000 }, { "cGrain", 85 }, { "cBuild", 40 }, { "cSpread", 8 }, { "cCross", 30 } } },
        // Meant to build up: at 97 % feedback the wash keeps growing while the input plays.
        { 5, "2010s Cloud / Diffused", "Endless Wash", -2.19f, { { "cTime", 450 }, { "cRatio", 1.1f }, { "cFeedback", 97 }, { "cDiffuse", 85 }, { "cDamp", 5000 }, { "cBuild", 70 }, { "cSpread", 10 }, { "cCross", 25 } } },
        { 5, "2010s Cloud / Echo Clouds", "Bright Cloud 59ms", -3.99f, { { "cTime", 59.27f }, { "cRatio", 1.003f }, { "cFeedback", 82.11f }, { "cDiffuse", 42.29f }, { "cDamp", 18300 }, { "cBuild", 0 }, { "cSpread", 0 }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 0 } } },
        { 5, "2010s Cloud / Echo Clouds", "Bright Cloud 59ms 2", -6.02f, { { "cTime", 59.27f }, { "cRatio", 1.006f }, { "cFeedback", 88.4f }, { "cDiffuse", 47.5f }, { "cDamp", 16800 }, { "cBuild", 0 }, { "cSpread", 0.8f }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 0 } } },
        { 5, "2010s Cloud / Echo Clouds", "Warm Cloud 59ms", -5.36f, { { "cTime", 59.27f }, { "cRatio", 1.003f }, { "cFeedback", 86.2f }, { "cDiffuse", 55 }, { "cDamp", 4200 }, { "cBuild", 15 }, { "cSpread", 0 }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 0 } } },
        { 5, "2010s Cloud / Echo Clouds", "Bright Cloud 59ms 3", -6.49f, { { "cTime", 58.9f }, { "cRatio", 1.01f }, { "cFeedback", 89.5f }, { "cDiffuse", 38 }, { "cDamp", 19000 }, { "cBuild", 0 }, { "cSpread", 1.5f }, { "cCross", 12 }, { "cInSide", 0 }, { "cGrain", 0 } } },
        { 5, "2010s Cloud / Echo Clouds", "Bright Cloud 57ms", 0.75f, { { "cTime", 57.1f }, { "cRatio", 1.004f }, { "cFeedback", 55 }, { "cDiffuse", 45 }, { "cDamp", 17500 }, { "cBuild", 0 }, { "cSpread", 0 }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 0 } } },
        { 5, "2010s Cloud / Echo Clouds", "Warm Cloud 57ms", 0.42f, { { "cTime", 57.1f }, { "cRatio", 1.004f }, { "cFeedback", 58 }, { "cDiffuse", 52 }, { "cDamp", 4800 }, { "cBuild", 10 }, { "cSpread", 0 }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 0 } } },
        { 5, "2010s Cloud / Echo Clouds", "Warm Cloud 59ms 2", -5.47f, { { "cTime", 59.6f }, { "cRatio", 1.008f }, { "cFeedback", 87 }, { "cDiffuse", 60 }, { "cDamp", 3600 }, { "cBuild", 20 }, { "cSpread", 1 }, { "cCross", 0 }, { "cInSide", 0 }, { "cGrain", 15 } } },
        { 5, "2010s Cloud / Echo Clouds", "Bright Cloud 59ms 4", -5.70f, { { "cTime", 59.27f }, { "cRatio", 1.015f }, { "cFeedback", 86 }, { "cDiffuse", 44 }, { "cDamp", 15500 }, { "cBuild", 5 }, { "cSpread", 2.5f }, { "cCross", 20 }, { "cInSide", 0 }, { "cGrain", 10 } } },

        // ---- Pitch -----------------------------------------------------------------------------
        { 6, "90s Pitch Rack / Cascades", "Octave Up Climb", 1.82f, { { "pTime", 400 }, { "pSemis", 12 }, { "pFeedback", 55 }, { "pLoCut", 150 }, { "pHiCut", 14000 } } },
        { 6, "90s Pitch Rack / Cascades", "Octave Down Fall", 0.70f, { { "pTime", 400 }, { "pSemis", -12 }, { "pFeedback", 55 }, { "pWindow", 80 }, { "pLoCut", 40 }, { "pHiCut", 10000 } } },
        { 6, "90s Pitch Rack / Cascades", "Fifth Stairs", 1.26f, { { "pTime", 300 }, { "pSemis", 7 }, { "pFeedback", 60 }, { "pHiCut", 12000 } } },
        { 6, "90s Pitch Rack / Cascades", "Shimmer Echo", 4.23f, { { "pTime", 550 }, { "pSemis", 12 }, { "pCents", 3 }, { "pDual", 1 }, { "pSemisB", 12 }, { "pCentsB", -3 }, { "pFeedback", 65 }, { "pWindow", 100 }, { "pLoCut", 250 }, { "pHiCut", 9000 } } },
        { 6, "90s Pitch Rack / Single", "Octave Echo", 1.39f, { { "pTime", 375 }, { "pSemis", 12 }, { "pFirstOnly", 1 }, { "pFeedback", 40 } } },
        { 6, "90s Pitch Rack / Doublers", "Micro Double", 0.68f, { { "pTime", 18 }, { "pSemis", 0 }, { "pCents", 8 }, { "pDual", 1 }, { "pSemisB", 0 }, { "pCentsB", -8 }, { "pFeedback", 0 }, { "pWindow", 40 } } },
        { 6, "90s Pitch Rack / Doublers", "Wide Detune", 0.67f, { { "pTime", 30 }, { "pSemis", 0 }, { "pCents", 15 }, { "pDual", 1 }, { "pSemisB", 0 }, { "pCentsB", -15 }, { "pFeedback", 0 }, { "pWindow", 50 } } },
        { 6, "90s Pitch Rack / Dual", "Octaves L/R", 1.37f, { { "pTime", 375 }, { "pSemis", 12 }, { "pDual", 1 }, { "pSemisB", -12 }, { "pFeedback", 35 } } },

        // ---- Multi-Tap -------------------------------------------------------------------------
        { 7, "Rhythmic Taps / Patterns", "Bouncing Ball", -3.68f, { { "xOn5", 1 }, { "xOn6", 1 }, { "xPattern", 1 }, { "xPatFirst", 80 }, { "xPatLast", 1200 }, { "xPatCurve", -60 },
                                                                  { "xLevel1", 100 }, { "xLevel2", 85 }, { "xLevel3", 70 }, { "xLevel4", 55 }, { "xLevel5", 40 }, { "xLevel6", 30 },
                                                                  { "xPan1", -40 }, { "xPan2", 40 }, { "xPan3", -40 }, { "xPan4", 40 }, { "xPan5", -40 }, { "xPan6", 40 }, { "xFeedback", 0 } } },
        // Positive curve: each gap half again as long as the one before, so the taps slow down.
        { 7, "Rhythmic Taps / Patterns", "Slowing Down", -3.23f, { { "xOn5", 1 }, { "xOn6", 1 }, { "xPattern", 1 }, { "xPatFirst", 80 }, { "xPatLast", 1400 }, { "xPatCurve", 60 },
                                                                 { "xLevel1", 100 }, { "xLevel2", 88 }, { "xLevel3", 76 }, { "xLevel4", 64 }, { "xLevel5", 52 }, { "xLevel6", 40 },
                                                                 { "xPan1", -30 }, { "xPan2", 30 }, { "xPan3", -45 }, { "xPan4", 45 }, { "xPan5", -60 }, { "xPan6", 60 }, { "xFeedback", 0 } } },
        { 7, "Rhythmic Taps / Grooves", "Dotted Groove", -3.04f, { { "xTime1", 187.5f }, { "xTime2", 250 }, { "xTime3", 375 }, { "xTime4", 500 }, { "xSwing", 33 }, { "xFeedback", 30 }, { "xHiCut3", 6000 }, { "xHiCut4", 6000 } } },
        // Synced, tap n sits at n sixteenths: eight taps cover two beats, accented on the beats.
        { 7, "Rhythmic Taps / Grooves", "Synced Grid", -3.40f, { { "xOn5", 1 }, { "xOn6", 1 }, { "xOn7", 1 }, { "xOn8", 1 }, { "xFeedback", 20 },
                                                               { "xLevel1", 60 }, { "xLevel2", 80 }, { "xLevel3", 45 }, { "xLevel4", 95 }, { "xLevel5", 40 }, { "xLevel6", 70 }, { "xLevel7", 35 }, { "xLevel8", 85 },
                                                               { "xHiCut6", 9000 }, { "xHiCut7", 7000 }, { "xHiCut8", 6000 }, { "sync", 1 }, { "syncNote", 5 } } },
        { 7, "80s Dual Rack / Classic", "Dual Rack", -2.18f, { { "xMode", 1 }, { "xATime", 500 }, { "xBTime", 375 }, { "xAFeedback", 35 }, { "xBFeedback", 35 }, { "xAHiCut", 7000 }, { "xBHiCut", 7000 }, { "xAPan", -70 }, { "xBPan", 70 } } },
        { 7, "80s Dual Rack / Classic", "Cross Poly", -4.24f, { { "xMode", 1 }, { "xRouting", 2 }, { "xATime", 300 }, { "xBTime", 450 }, { "xAFeedback", 50 }, { "xBFeedback", 50 } } },
        // Series: a dry-ish slap on A feeds the longer, darker echo on B.
        { 7, "80s Dual Rack / Classic", "Slap into Echo", -0.97f, { { "xMode", 1 }, { "xRouting", 1 }, { "xATime", 110 }, { "xAFeedback", 0 }, { "xALevel", 80 }, { "xAPan", -30 },
                                                                  { "xBTime", 420 }, { "xBFeedback", 40 }, { "xBHiCut", 6500 }, { "xBPan", 30 } } },

        // ---- Reverse ---------------------------------------------------------------------------
        { 8, "Reverse / Classic", "Classic Reverse", 0.88f, { { "rTime", 600 }, { "rSmooth", 35 }, { "rFeedback", 35 }, { "rHiCut", 12000 } } },
        { 8, "Reverse / Classic", "Backwards Wash", 5.70f, { { "rTime", 1200 }, { "rSmooth", 80 }, { "rFeedback", 65 }, { "rLoCut", 120 }, { "rHiCut", 7000 } } },
        { 8, "Reverse / Classic", "Ping-Flip", -0.61f, { { "rTime", 400 }, { "rFbMode", 1 }, { "rFeedback", 50 } } },
        { 8, "Reverse / Swells", "Volume Swell Pad", 4.39f, { { "rDirection", 0 }, { "rTime", 750 }, { "rSwell", 350 }, { "rFeedback", 50 }, { "rHiCut", 6000 } } },
        { 8, "Reverse / Swells", "Swell and Flip", 2.98f, { { "rTime", 500 }, { "rSmooth", 50 }, { "rFeedback", 55 }, { "rFbMode", 1 }, { "rSwell", 250 }, { "rHiCut", 8000 } } },

        // ---- Filter ----------------------------------------------------------------------------
        { 9, "Filter Echo / Moving", "Auto-Wah Echo", 4.81f, { { "fMode", 1 }, { "fCutoff", 800 }, { "fResonance", 60 }, { "fEnvAmount", 70 }, { "fEnvAttack", 5 }, { "fEnvRelease", 250 }, { "fFeedback", 45 }, { "sync", 1 }, { "syncNote", 9 } } },
        { 9, "Filter Echo / Moving", "Slow Sweep", 4.21f, { { "fTime", 450 }, { "fFeedback", 55 }, { "fPingPong", 40 }, { "fMode", 0.4f }, { "fCutoff", 1000 }, { "fResonance", 65 }, { "fLfoRate", 0.1f }, { "fLfoDepth", 70 }, { "fLfoStereo", 50 } } },
        { 9, "Filter Echo / Moving", "Dub Siren", -15.99f, { { "fMode", 1 }, { "fCutoff", 600 }, { "fResonance", 90 }, { "fFeedback", 85 }, { "fDrive", 40 }, { "fLfoShape", 2 }, { "fLfoRate", 0.3f }, { "fLfoDepth", 40 } } },
        // Each repeat passes the high-pass once more, so the echoes thin out as they fade.
        { 9, "Filter Echo / Static", "Thinning Echoes", 1.49f, { { "fTime", 400 }, { "fFeedback", 60 }, { "fPingPong", 30 }, { "fMode", 2 }, { "fCutoff", 500 }, { "fResonance", 25 } } },
        { 9, "Filter Echo / Static", "Darkening Duck", 3.43f, { { "fTime", 450 }, { "fFeedback", 60 }, { "fMode", 0 }, { "fCutoff", 1800 }, { "fResonance", 20 }, { "duckAmount", 60 }, { "duckThresh", -30 }, { "duckRelease", 400 } } },
    };
}

} // namespace

// Single point of access to the preset rows: both lookups below go through it, which is why a
// number found by one means the same row in the other. The caller gets a view, not ownership.
// Since the rows are const and stay put once built, a pointer or reference to one remains usable
// until static objects are destroyed at exit, and concurrent readers need no lock. Code that runs
// during static initialisation in another source file can call this too, because the table comes
// into being on the first call, whoever makes it.
const std::vector<Preset>& factoryPresets()
{
    // A function-local static is initialised when control first reaches it, and the language makes
    // other threads wait until that is done, so the rows are built once even if two callers arrive
    // together. A plain namespace-scope vector would lack the first property: code in another
    // source file could read it before its constructor had run. Being const, the vector cannot
    // grow or reallocate later, and the row pointers handed out below depend on that. If building
    // throws, the static counts as uninitialised and the next call would try again, but an
    // exception during load-time initialisation ends the program.
    static const std::vector<Preset> table = buildTable();
    // Hands back a reference, so a call after the first costs little more than the check that the
    // static exists. The receiver has to keep it as a reference as well: with plain auto instead
    // of const auto& the whole vector would be copied, every settings list included, and pointers
    // taken into that copy would die with it.
    return table;
}

namespace
{
// Touch the table during static initialisation, so it is built when the library loads and not
// lazily on whichever thread first asks for it.
[[maybe_unused]] const std::vector<Preset>& builtAtLoad = factoryPresets();
} // namespace

// Turns a preset number into its row, with null standing for a number that has no row. The result
// points into the shared table, so the caller must not delete it and need not copy it to keep it.
// Numbers count from 0 in table order: 0 gives "Init" and 1 gives "Quarter Note". A failed name
// search can be passed straight in, since its -1 comes out as null, but the caller then has to
// test for null before using the row, for example before forming its program name, which takes a
// reference.
const Preset* factoryPreset (int index)
{
    // The ampersand is needed for correctness and not only for speed. Without it this would be a
    // local copy of the vector, destroyed on return, and the address returned at the end would
    // point into freed memory.
    const auto& table = factoryPresets();
    // Both ends are tested because the vector's subscript operator does no checking of its own.
    // The size is cast to int so that the comparison stays signed; compared with the unsigned size
    // directly, a negative index would first turn into a huge positive number. With the cast, -1
    // passes the upper test, as it is less than the size, so the separate test against 0 is what
    // stops it. The upper test uses >= because numbering starts at 0: with n rows the last valid
    // index is n - 1, and n itself is refused.
    if (index < 0 || index >= (int) table.size())
        return nullptr;
    // By now the index is known to lie inside the table, so the cast to the unsigned type keeps
    // its value. Taking the address of the element, and not of a local, is what lets the pointer
    // outlive this call. Index 16, for instance, gives the address of "Rockabilly Slap", the first
    // Tape row, and asking again gives the same address, so two results can be compared as
    // pointers to see whether they are the same preset.
    return &table[(size_t) index];
}

// Builds the display name in the order engine, category, preset, from general to specific, and
// returns it as a string the caller owns. The trim and the settings play no part. The categories
// in the table contain a " / " of their own, so a built-in preset comes out in four parts, not
// three: "Quarter Note" becomes "Digital / Clean Digital / Basics / Quarter Note". The result is
// not a key for the name search below, which compares the preset's own name alone and would answer
// -1 for the full text. A preset with an unknown engine gives an empty string.
std::string programName (const Preset& preset)
{
    // The engine number is about to be used as a subscript, and std::array's operator[] does not
    // check it. The limit is the same constant that sizes the engine table, so the test follows if
    // an engine is added. As it stands, 9 passes and yields "Filter", while -1 and 10 give an
    // empty string. The rows of the built-in table all use 0 to 9 and get through; the test
    // matters for a Preset that was filled in elsewhere. Returning early also means no half-built
    // name, such as one with a missing first part, ever leaves this function.
    if (preset.engine < 0 || preset.engine >= kNumEngines)
        return {};
    // The engine's position in the engine table is its number, so the two lists have to stay in
    // step: engine 3 reads "Early Digital" because that entry comes fourth. Reordering the engine
    // table without renumbering the presets would put the wrong engine in front of each affected
    // name and raise no error. The text is copied into a std::string at the start because the
    // table holds plain character pointers, which cannot be joined with + or extended with +=. It
    // also keeps the shared constant untouched while the rest is appended.
    std::string s (kEngineTable[(size_t) preset.engine].name);
    // The separator is a slash with a space on each side, the same one used inside the category
    // texts, so the finished name reads as one even path. The spaces carry meaning: the preset
    // name "Octaves L/R" contains a bare slash, and only the spaced form tells a boundary between
    // parts from a slash within a name.
    s += " / ";
    // The category goes in unchanged, including its inner separator, and so adds two levels at
    // once. For "Ping-Pong Quarter" the string grows from "Digital / " to "Digital / Clean Digital
    // / Ping-Pong". Code that splits the result must therefore not assume that the second part is
    // the whole category.
    s += preset.category;
    // This separator is added without looking at the category. The built-in rows all have one, so
    // it falls between two real parts; a Preset with an empty category would show two separators
    // in a row, as in "Digital /  / Init".
    s += " / ";
    // The preset's own name comes last, and none of the built-in names contains a spaced slash.
    // For those presets the text after the final " / " is therefore exactly the name that the
    // search below accepts: "Pitch / 90s Pitch Rack / Dual / Octaves L/R" ends in "Octaves L/R". A
    // new preset name with " / " inside it would break that property, though nothing here would
    // reject it.
    s += preset.name;
    // Returned by value, so the text does not depend on the Preset or on any shared buffer, and
    // the caller may keep or change it freely. Being a local variable, it is moved or built in
    // place, not copied.
    return s;
}

// Finds a preset by its own name and returns its number, the same number the pointer lookup above
// takes. The match is exact: case, spaces and suffixes count, so "init" does not find "Init", and
// "Bright Cloud 59ms" does not stop at "Bright Cloud 59ms 2". Engine and category are not
// consulted, which means a name has to be unique across the whole table and not just within its
// engine. No row has an empty name, so an empty argument finds nothing. The number is only as
// lasting as the row order, while the name survives rows being inserted.
int findFactoryPreset (std::string_view name)
{
    // Held by reference so that a search does not copy the rows and their settings lists. It is
    // also the very vector the pointer lookup indexes, so a position found here needs no
    // translation there.
    const auto& table = factoryPresets();
    // Goes through the rows from the front and stops at the first hit, so if two rows shared a
    // name, the later one could not be reached by name. Because the argument is a string_view, ==
    // compares length and characters, not addresses, and the caller's text need not end in a null
    // character. Searching for "Rockabilly Slap" fails on rows 0 to 15 and returns 16 at the next.
    // The counter is unsigned to match size(), and is cast to int on return because the result
    // must also be able to express failure. The cost grows with the number of rows.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return (int) i;
    // Reached when no row matched. Zero could not serve as the failure value, since it is the
    // valid number of "Init"; a caller that tested the result as a plain true or false would
    // confuse the two, taking -1 for success and "Init" for failure. The test that works is
    // whether the result is negative.
    return -1;
}

} // namespace hvn
