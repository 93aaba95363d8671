# kavro_plugin_library(<target> <def-file>): makes a MODULE library target an
# undecorator plug-in that /UU can load on every platform. On Windows the DLL
# exports UndecorateName under exactly that name, listed in the module-definition
# file: on 32-bit x86 the compiler decorates the __stdcall function as
# _UndecorateName@16, and the file maps the plain name onto it. The DLL is named
# after the target alone (no "lib" prefix), as Windows users expect.
function(kavro_plugin_library target def_file)
  if(WIN32)
    target_sources(${target} PRIVATE ${def_file})
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      # GNU ld finds the decorated function for the plain name itself; this says
      # that is intended, so it does not warn.
      target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
  endif()
endfunction()
