# Layers that depend one way: a folder names the project folders its sources
# may include from, and an include from any other project folder fails the
# configure step (and the LayerIncludes.<folder> test, which looks again
# without a new configure).  A dependency that runs back up then needs an edit
# of the folder's CMakeLists.txt, where the reviewer sees it.
#
#   dc_check_layer_includes(ALLOW platform/serialport platform/win32types)
#
# An include counts as the project's when its first path component is a
# folder at the top of the source tree ("compat/win32/win32.h"); system
# headers (<sys/ioctl.h>) and same-folder names ("comm_port.h") are not checked.

# Sets out_var to the lines "file: include" in dir's *.cpp and *.h that
# include a project header outside the allowed folders.
function(dc_find_layer_violations root dir allowed qt_free out_var)
  file(GLOB sources ${dir}/*.cpp ${dir}/*.h)
  set(found "")
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(included ${CMAKE_MATCH_1})
      if(qt_free AND included MATCHES "^Q[A-Za-z]*(/|$)")
        file(RELATIVE_PATH shown ${root} ${source})
        list(APPEND found "${shown}: ${included} (Qt in a Qt-free folder)")
        continue()
      endif()
      if(NOT included MATCHES "^([^/]+)/")
        continue()
      endif()
      if(NOT IS_DIRECTORY ${root}/${CMAKE_MATCH_1})
        continue()
      endif()
      set(permitted FALSE)
      foreach(folder ${allowed})
        string(FIND "${included}" "${folder}/" at)
        if(at EQUAL 0)
          set(permitted TRUE)
        endif()
      endforeach()
      if(NOT permitted)
        file(RELATIVE_PATH shown ${root} ${source})
        list(APPEND found "${shown}: ${included}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DROOT=... -DDIR=... -DALLOW=a,b [-DQT_FREE=ON] -P LayerIncludes.cmake
  string(REPLACE "," ";" ALLOW "${ALLOW}")
  dc_find_layer_violations(${ROOT} ${DIR} "${ALLOW}" "${QT_FREE}" violations)
  if(violations)
    list(JOIN violations "\n  " shown)
    list(JOIN ALLOW ", " folders)
    message(FATAL_ERROR "includes from outside ${folders}:\n  ${shown}")
  endif()
  return()
endif()

set(DC_LAYER_INCLUDES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(dc_check_layer_includes)
  cmake_parse_arguments(arg "QT_FREE" "" "ALLOW" ${ARGN})
  dc_find_layer_violations(${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR} "${arg_ALLOW}" "${arg_QT_FREE}"
                           violations)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(qt_note "")
  if(arg_QT_FREE)
    set(qt_note ", and no Qt")
  endif()
  if(violations)
    list(JOIN violations "\n  " shown)
    list(JOIN arg_ALLOW ", " folders)
    message(FATAL_ERROR "${folder} may include only from ${folders}${qt_note}; edit its CMakeLists.txt "
                        "to let a dependency through:\n  ${shown}")
  endif()
  if(DC_BUILD_TESTS)
    string(REPLACE "/" "_" name ${folder})
    list(JOIN arg_ALLOW "," allowed)
    add_test(NAME LayerIncludes.${name}
             COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}
                     -DALLOW=${allowed} -DQT_FREE=${arg_QT_FREE} -P ${DC_LAYER_INCLUDES_SCRIPT})
  endif()
endfunction()
