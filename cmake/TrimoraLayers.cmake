# trimora_include_root(TARGET FOLDER): gives TARGET an include root of its own that holds
# only the headers of FOLDER (a path from the repository's root, such as "engine" or
# "platform/core"), so that `#include "FOLDER/name.h"` compiles in TARGET and in what
# links it, and nowhere else. Each header is linked (or copied where links cannot be
# made) into BUILD/include-roots/TARGET/FOLDER/; a header added later is picked up at the
# next configure, which the glob asks for on its own.
function(trimora_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
