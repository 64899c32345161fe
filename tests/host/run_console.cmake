# Runs vadrel-host once (or more) on a script and checks its exit status and
# output. Each test copies the console and the driver into a directory of its
# own first: the driver keeps its files beside the host executable, and tests
# that run at the same time must not share a counters file.
#
#   -DCONSOLE=file -DDRIVER=file -DWORK=dir -DSOURCE=dir [-DEMULATOR=file]
#   -DARGS=a<and>b  -DEXIT=n  [-DRUNS=n] [-DSTDIN=file]
#   [-DMATCH=regex<and>regex] [-DNOMATCH=regex<and>...]
#   [-DJSON_CHECK=file -DJSON_ARGS=a<and>b] [-DPYTHON=file]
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
split(JSON_ARGS)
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

foreach(run RANGE 1 ${RUNS})
  execute_process(
    COMMAND ${EMULATOR} "${console}" ${ARGS}
    WORKING_DIRECTORY "${run_directory}"
    ${input_option}
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE status
    TIMEOUT 120)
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

if(JSON_CHECK OR PYTHON)
  file(WRITE "${WORK}/output.json" "${out}")
endif()
if(JSON_CHECK)
  execute_process(
    COMMAND ${EMULATOR} "${JSON_CHECK}" "${WORK}/output.json" ${JSON_ARGS}
    OUTPUT_VARIABLE check_out
    ERROR_VARIABLE check_err
    RESULT_VARIABLE check_status)
  if(NOT check_status EQUAL 0)
    message(FATAL_ERROR "json_check refused the output: ${check_out}${check_err}\n${shown}")
  endif()
  message(STATUS "${check_out}")
endif()
if(PYTHON)
  # A second, independent JSON parser.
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
