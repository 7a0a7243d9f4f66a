# Installs orvid.pc, for callers that build with pkg-config rather than
# CMake, from cmake/orvid.pc.in.
#
# A static orvid needs libcurl and simdjson on every link, so they go in
# "Libs"; a shared one names them itself, and lists them in "Libs.private"
# for a link against a static orvid of the same version. They are named as
# libraries, not as "Requires" on their pkg-config modules: Debian's
# libcurl.pc puts a dozen libraries in its own "Libs.private" whose
# development packages libcurl's does not pull in, so "pkg-config --static"
# would give a command line that does not link; and orvid's headers include
# neither library, so callers need none of their compile flags.
#
# "-std=c++20" is not in "Cflags": it would replace a caller's newer
# standard, and the flags may reach a C compiler. The file says, in a
# comment, that C++20 is needed; the CMake package passes it as the
# minimum standard instead (cxx_std_20).

# " -L<dir> -l<name>" for the libraries of the imported targets given, the
# directory only when the linker does not search it anyway.
function(orvid_pc_link_flags out)
  set(directories "")
  set(names "")
  foreach(target IN LISTS ARGN)
    get_target_property(location ${target} LOCATION)
    if(NOT location)
      message(FATAL_ERROR "orvid.pc: no library file for ${target}")
    endif()
    get_filename_component(directory "${location}" DIRECTORY)
    get_filename_component(name "${location}" NAME_WE)
    string(REGEX REPLACE "^lib" "" name "${name}")
    if(NOT directory IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES
       AND NOT directory IN_LIST directories)
      list(APPEND directories "${directory}")
    endif()
    list(APPEND names "${name}")
  endforeach()
  set(flags "")
  foreach(directory IN LISTS directories)
    string(APPEND flags " -L${directory}")
  endforeach()
  foreach(name IN LISTS names)
    string(APPEND flags " -l${name}")
  endforeach()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

function(orvid_install_pkg_config)
  orvid_pc_link_flags(dependencies CURL::libcurl simdjson::simdjson OpenSSL::Crypto)
  # The pkg-config targets of serd and gumbo name their libraries by name,
  # not by file.
  string(APPEND dependencies " -lserd-0 -lgumbo")
  get_target_property(type orvid TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(ORVID_PC_KIND shared)
    set(ORVID_PC_LIBS "")
    set(ORVID_PC_LIBS_PRIVATE "${dependencies}")
  else()
    set(ORVID_PC_KIND static)
    set(ORVID_PC_LIBS "${dependencies}")
    set(ORVID_PC_LIBS_PRIVATE "")
  endif()

  # The prefix is the one installed into, which `cmake --install --prefix`
  # may change after configuring: it is filled in at install time.
  set(ORVID_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
  foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(ORVID_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(ORVID_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()

  set(template ${PROJECT_BINARY_DIR}/orvid.pc.in)
  set(pc ${PROJECT_BINARY_DIR}/orvid.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvid.pc.in ${template} @ONLY)
  install(CODE "configure_file(\"${template}\" \"${pc}\" @ONLY)")
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
