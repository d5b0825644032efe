# Runs brimvale-render once in an empty folder and checks the outcome:
#   cmake -DTOOL=<exe> -DDIR=<folder> -DARGS=<a|b|c> -DEXPECT=ok|fail [-DSTDERR=<regex>] [-DSTDOUT=<regex>]
#         [-DOUTPUT=<file written on success>] [-DUNCHANGED=<file that must keep its bytes>] -P RunRenderCase.cmake
# A failing run must leave the folder empty: no output, no temporary file. A successful run must
# leave exactly OUTPUT there (when given), and it must be larger than a bare WAV header.

file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
string(REPLACE "|" ";" args "${ARGS}")

if(UNCHANGED)
  file(SHA256 "${UNCHANGED}" before)
endif()

execute_process(COMMAND "${TOOL}" ${args}
                WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

function(fail what)
  message(FATAL_ERROR "${what}\n  args: ${args}\n  exit: ${rc}\n  stdout: ${out}\n  stderr: ${err}")
endfunction()

if(EXPECT STREQUAL "ok" AND NOT rc EQUAL 0)
  fail("expected success")
elseif(EXPECT STREQUAL "fail" AND (rc EQUAL 0 OR NOT rc MATCHES "^[0-9]+$"))
  fail("expected a non-zero exit status (and no crash)")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  fail("stderr does not match '${STDERR}'")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  fail("stdout does not match '${STDOUT}'")
endif()
if(EXPECT STREQUAL "fail")
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    fail("expected exactly one line on stderr")
  endif()
endif()

file(GLOB left RELATIVE "${DIR}" "${DIR}/*")
if(EXPECT STREQUAL "fail" AND left)
  fail("files left behind: ${left}")
endif()
if(EXPECT STREQUAL "ok" AND OUTPUT)
  if(NOT left STREQUAL OUTPUT)
    fail("expected only ${OUTPUT} in the folder, found: ${left}")
  endif()
  file(SIZE "${DIR}/${OUTPUT}" size)
  if(size LESS 10000)
    fail("${OUTPUT} is only ${size} bytes")
  endif()
endif()

if(UNCHANGED)
  file(SHA256 "${UNCHANGED}" after)
  if(NOT before STREQUAL after)
    fail("${UNCHANGED} was modified")
  endif()
endif()
