# Runs vadrel-host once (or more) on a script and checks its exit status and
# output. Each test copies the console and the driver into a directory of its
# own first: the driver keeps its files beside the host executable, and tests
# that run at the same time must not share a counters file.
#
#   -DCONSOLE=file -DDRIVER=file -DWORK=dir -DSOURCE=dir [-DEMULATOR=file [-DNOT_RUN_MARKER=file]]
#   -DARGS=a<and>b  -DEXIT=n  [-DRUNS=n] [-DSTDIN=file]
#   [-DMATCH=regex<and>regex] [-DNOMATCH=regex<and>...]
#   [-DJSON=1 -DJSON_CALLS=n -DJSON_KEYS=a<and>b [-DJSON_CHECK=file] [-DPYTHON=file]]
#        every line of standard output is one JSON object, read by CMake's
#        own JSON parser, by json_check and by Python where they are given
#   [-DCOPY=dir [-DEDIT=file<and>from<and>to]]   run in a copy of SOURCE/dir
cmake_minimum_required(VERSION 3.25)

foreach(name CONSOLE DRIVER WORK SOURCE EXIT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "run_console.cmake needs -D${name}")
  endif()
endforeach()

macro(split var)
  string(REPLACE "<and>" ";" ${var} "${${var}}")
endmacro()
split(ARGS)
split(MATCH)
split(NOMATCH)
split(JSON_KEYS)
if(NOT DEFINED RUNS)
  set(RUNS 1)
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${CONSOLE}" "${DRIVER}" DESTINATION "${WORK}")
get_filename_component(console_name "${CONSOLE}" NAME)
set(console "${WORK}/${console_name}")

set(run_directory "${SOURCE}")
if(COPY)
  file(COPY "${SOURCE}/${COPY}" DESTINATION "${WORK}")
  set(run_directory "${WORK}")
endif()
if(EDIT)
  split(EDIT)
  list(GET EDIT 0 edit_file)
  list(GET EDIT 1 edit_from)
  list(GET EDIT 2 edit_to)
  file(READ "${WORK}/${edit_file}" text)
  string(REPLACE "${edit_from}" "${edit_to}" edited "${text}")
  if(edited STREQUAL text)
    message(FATAL_ERROR "${edit_file} holds no \"${edit_from}\" to change")
  endif()
  file(WRITE "${WORK}/${edit_file}" "${edited}")
endif()

set(input_option)
if(STDIN)
  set(input_option INPUT_FILE "${STDIN}")
endif()

# A hang is a failure; a Wine start may take long on a busy machine.
set(timeout 60)
if(EMULATOR)
  set(timeout 1800)
endif()

foreach(run RANGE 1 ${RUNS})
  execute_process(
    COMMAND ${EMULATOR} "${console}" ${ARGS}
    WORKING_DIRECTORY "${run_directory}"
    ${input_option}
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE status
    TIMEOUT ${timeout})
  # cmake/wine-run.sh declines to run on a machine without usable 32-bit
  # Wine: the marker tells exit_77_when_not_run.sh to report a skip.
  if(EMULATOR AND NOT_RUN_MARKER AND status EQUAL 77 AND err MATCHES "wine(64)?-run.sh: [^\n]* not run")
    file(WRITE "${NOT_RUN_MARKER}" "${err}")
    return()
  endif()
  set(shown "--- exit status: ${status}\n--- standard output:\n${out}\n--- standard error:\n${err}")
  if(NOT "${status}" STREQUAL "${EXIT}")
    message(FATAL_ERROR "run ${run}: exit status ${status}, expected ${EXIT}\n${shown}")
  endif()
endforeach()

set(all "${out}${err}")
foreach(pattern IN LISTS MATCH)
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "the output lacks: ${pattern}\n${shown}")
  endif()
endforeach()
foreach(pattern IN LISTS NOMATCH)
  if(all MATCHES "${pattern}")
    message(FATAL_ERROR "the output holds what it must not: ${pattern}\n${shown}")
  endif()
endforeach()

if(JSON)
  file(WRITE "${WORK}/output.json" "${out}")
  # Line by line without CMake lists: a JSON text may hold semicolons.
  set(rest "${out}")
  set(number 0)
  set(calls 0)
  set(keys_seen "")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" newline)
    if(newline EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${newline} line)
      math(EXPR next "${newline} + 1")
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    math(EXPR number "${number} + 1")
    string(JSON type ERROR_VARIABLE json_error TYPE "${line}")
    if(NOT json_error STREQUAL "NOTFOUND" OR NOT type STREQUAL "OBJECT")
      message(FATAL_ERROR "output line ${number} is no JSON object: ${json_error}\n${line}\n${shown}")
    endif()
    string(JSON members LENGTH "${line}")
    if(members GREATER 0)
      math(EXPR last "${members} - 1")
      foreach(index RANGE ${last})
        string(JSON key MEMBER "${line}" ${index})
        string(APPEND keys_seen "<${key}>")
        if(key STREQUAL "call")
          math(EXPR calls "${calls} + 1")
        endif()
      endforeach()
    endif()
  endwhile()
  if(DEFINED JSON_CALLS AND NOT calls EQUAL JSON_CALLS)
    message(FATAL_ERROR "${calls} call objects, expected ${JSON_CALLS}\n${shown}")
  endif()
  foreach(key IN LISTS JSON_KEYS)
    string(FIND "${keys_seen}" "<${key}>" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "no output object has a member \"${key}\"\n${shown}")
    endif()
  endforeach()

  if(JSON_CHECK)
    set(check_args)
    if(DEFINED JSON_CALLS)
      list(APPEND check_args --calls ${JSON_CALLS})
    endif()
    foreach(key IN LISTS JSON_KEYS)
      list(APPEND check_args --key ${key})
    endforeach()
    execute_process(
      COMMAND "${JSON_CHECK}" "${WORK}/output.json" ${check_args}
      OUTPUT_VARIABLE check_out
      ERROR_VARIABLE check_err
      RESULT_VARIABLE check_status)
    if(NOT check_status EQUAL 0)
      message(FATAL_ERROR "json_check refused the output: ${check_out}${check_err}\n${shown}")
    endif()
  endif()
  if(PYTHON)
    execute_process(
      COMMAND "${PYTHON}" -c
        "import json,sys\nfor n,l in enumerate(open(sys.argv[1],encoding='utf-8'),1):\n  v=json.loads(l)\n  assert isinstance(v,dict),n\n"
        "${WORK}/output.json"
      OUTPUT_VARIABLE py_out
      ERROR_VARIABLE py_err
      RESULT_VARIABLE py_status)
    if(NOT py_status EQUAL 0)
      message(FATAL_ERROR "python's json module refused the output: ${py_out}${py_err}\n${shown}")
    endif()
  endif()
endif()
