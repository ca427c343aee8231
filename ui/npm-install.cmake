# cmake -DNPM=<npm> -DDIR=<ui dir> -P npm-install.cmake
# Runs `npm ci` unless node_modules is complete and newer than the lock file.
# Every build tree shares ui/node_modules, so installs take a lock first: two
# trees building at once would otherwise delete each other's packages.
set(_marker ${DIR}/node_modules/.package-lock.json)
file(LOCK ${DIR}/node_modules.lock GUARD PROCESS TIMEOUT 1200 RESULT_VARIABLE _locked)
if(NOT _locked EQUAL 0)
  message(FATAL_ERROR "could not lock ${DIR}/node_modules.lock: ${_locked}")
endif()
if(EXISTS ${_marker} AND NOT ${DIR}/package-lock.json IS_NEWER_THAN ${_marker})
  return()
endif()
execute_process(COMMAND ${NPM} ci WORKING_DIRECTORY ${DIR} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${DIR}")
endif()
file(TOUCH ${_marker})
