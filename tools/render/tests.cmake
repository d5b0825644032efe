# CTest cases for brimvale-render: each runs the built tool once in a folder of its own under
# test-output/render (see RunRenderCase.cmake for what is checked). The "input" case renders the
# demo phrase and doubles as the input file of the cases that need one.

set(BRIMVALE_RENDER_TEST_DIR ${CMAKE_BINARY_DIR}/test-output/render)
set(BRIMVALE_RENDER_INPUT ${BRIMVALE_RENDER_TEST_DIR}/input/demo.wav)

# brimvale_render_case(<name> ok|fail [STDERR regex] [STDOUT regex] [OUTPUT file] [UNCHANGED file]
#                      [SETUP] ARGS <arguments...>)
function(brimvale_render_case name expect)
  cmake_parse_arguments(C "SETUP" "STDERR;STDOUT;OUTPUT;UNCHANGED" "ARGS" ${ARGN})
  string(REPLACE ";" "|" args "${C_ARGS}")
  set(defs -DTOOL=$<TARGET_FILE:brimvale-render> -DDIR=${BRIMVALE_RENDER_TEST_DIR}/${name} "-DARGS=${args}" -DEXPECT=${expect})
  foreach(key STDERR STDOUT OUTPUT UNCHANGED)
    if(DEFINED C_${key})
      list(APPEND defs "-D${key}=${C_${key}}")
    endif()
  endforeach()
  add_test(NAME render.${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_LIST_DIR}/RunRenderCase.cmake)
  if(C_SETUP)
    set_tests_properties(render.${name} PROPERTIES FIXTURES_SETUP brimvale_render_input)
  else()
    set_tests_properties(render.${name} PROPERTIES FIXTURES_REQUIRED brimvale_render_input)
  endif()
endfunction()

# ---- what works -------------------------------------------------------------------------------
brimvale_render_case(input ok SETUP OUTPUT demo.wav
  STDOUT "wrote demo.wav: .* at 48000 Hz, 24-bit .* peak -[0-9]"
  ARGS -o demo.wav)
brimvale_render_case(settings ok OUTPUT tape.wav
  STDOUT "at 44100 Hz, 32-bit float \\(6\\.33 s input \\+ 2\\.00 s tail\\), peak -[0-9]"
  ARGS --preset "Heads 1+3" --set tFeedback=70 --set tHeads=1+2+3 --bpm 90 --rate 44100 --block 100 --tail 2 --float -o tape.wav)
brimvale_render_case(file_input ok OUTPUT out.wav
  STDOUT "at 48000 Hz, 24-bit .* s input \\+ 1\\.00 s tail\\), peak -[0-9]"
  ARGS ${BRIMVALE_RENDER_INPUT} --engine early-digital --set eBits=8 --tail 1 -o out.wav)
brimvale_render_case(clamp_warning ok OUTPUT out.wav
  STDERR "warning: dTime=5000 is outside 1 to 2000 ms; using 2000"
  ARGS --set dTime=5000 --tail 1 -o out.wav)
brimvale_render_case(clip_warning ok OUTPUT out.wav
  STDERR "warning: the output peaks at \\+[0-9.]+ dBFS and is clipped"
  ARGS --set mix=0 --set output=12 --tail 0 -o out.wav)
brimvale_render_case(list_params ok
  STDOUT "\nengine +Engine +choice.*\ndTime +Time +float +1 to 2000 \\(log\\) +375 +ms\n.*\neq3_q +EQ 3 Q +float"
  ARGS --list-params)

# ---- bad requests: one line on stderr, non-zero exit, nothing written --------------------------
brimvale_render_case(bad_id fail STDERR "unknown parameter ID 'dTmie' \\(did you mean 'dTime'\\?\\)" ARGS --set dTmie=250 -o out.wav)
brimvale_render_case(bad_number fail STDERR "dTime expects a number in ms, not '250ms'" ARGS --set dTime=250ms -o out.wav)
brimvale_render_case(bad_choice fail STDERR "'5\\+6' is not a choice of tHeads" ARGS --engine tape --set tHeads=5+6 -o out.wav)
brimvale_render_case(bad_switch fail STDERR "sync is a switch" ARGS --set sync=maybe -o out.wav)
brimvale_render_case(bad_engine fail STDERR "unknown engine 'wobble'" ARGS --engine wobble -o out.wav)
brimvale_render_case(bad_preset fail STDERR "no factory preset named 'Nope'" ARGS --preset Nope -o out.wav)
brimvale_render_case(bad_preset_number fail STDERR "preset number 141 is outside 0 to 140" ARGS --preset 141 -o out.wav)
brimvale_render_case(bad_option fail STDERR "unknown option '--rat' \\(did you mean '--rate'\\?\\)" ARGS --rat 44100 -o out.wav)
brimvale_render_case(bad_tail fail STDERR "--tail -1 is outside" ARGS --tail -1 -o out.wav)
brimvale_render_case(no_output fail STDERR "no output file" ARGS --set dTime=250)
brimvale_render_case(missing_input fail STDERR "cannot open 'missing.wav': no such file" ARGS missing.wav -o out.wav)
brimvale_render_case(not_audio fail STDERR "is not a readable WAV or AIFF file" ARGS ${CMAKE_CURRENT_LIST_FILE} -o out.wav)
brimvale_render_case(rate_mismatch fail STDERR "is at 48000 Hz and brimvale-render does not resample"
  ARGS ${BRIMVALE_RENDER_INPUT} --rate 44100 -o out.wav)
brimvale_render_case(not_wav fail STDERR "must be a \\.wav file" ARGS -o out.mp3)
brimvale_render_case(no_folder fail STDERR "the folder of output 'nowhere/out.wav' does not exist" ARGS -o nowhere/out.wav)
brimvale_render_case(output_is_input fail STDERR "is the input file" UNCHANGED ${BRIMVALE_RENDER_INPUT}
  ARGS ../input/demo.wav -o ${BRIMVALE_RENDER_TEST_DIR}/input/./demo.wav)
