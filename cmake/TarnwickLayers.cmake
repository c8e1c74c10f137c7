# Checks at configure time that the links between the given targets form no
# cycle (a layer may use only those below it).
#
#   tarnwick_check_layers(TARGET...)
#
# The links followed are every target's LINK_LIBRARIES, PUBLIC and PRIVATE
# alike; targets outside the project are leaves.

function(_tarnwick_layer_visit target path)
  if(target IN_LIST path)
    list(APPEND path ${target})
    string(REPLACE ";" " -> " cycle "${path}")
    message(FATAL_ERROR "The engine's layers link in a cycle: ${cycle}")
  endif()
  get_property(done GLOBAL PROPERTY _TARNWICK_LAYERS_DONE)
  if(target IN_LIST done)
    return()
  endif()
  list(APPEND path ${target})
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links)
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link} AND link MATCHES "^tw_")
        _tarnwick_layer_visit(${link} "${path}")
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY _TARNWICK_LAYERS_DONE ${target})
endfunction()

function(tarnwick_check_layers)
  set_property(GLOBAL PROPERTY _TARNWICK_LAYERS_DONE "")
  foreach(target ${ARGN})
    _tarnwick_layer_visit(${target} "")
  endforeach()
endfunction()
