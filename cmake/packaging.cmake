# Installation and packages. On Linux both programs and their manual pages in
# the usual places (GNUInstallDirs), with CPack rules for a .deb and a
# .tar.gz; on Windows a flat folder for a zip (cmake/windows_package.cmake).
# Included once from the top CMakeLists, after the program targets exist.

set(KESTRIN_PACKAGE_MAINTAINER "Kestrin maintainers <maintainers@kestrin.invalid>"
  CACHE STRING "Name <address> written as the package's Maintainer and in its changelog")

set(kestrin_programs kestrin)
if(TARGET kestrin-inspect)
  list(APPEND kestrin_programs kestrin-inspect)
endif()

set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR "the Kestrin authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# Two builds of one commit give the same archives: every time stamp in them
# is the commit's (or $SOURCE_DATE_EPOCH's, when set for cpack), and the
# .tar.gz and zip are rewritten without the builder's user, umask or order.
execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE kestrin_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE kestrin_no_git)
find_program(KESTRIN_PYTHON3 python3)
if(kestrin_no_git OR NOT kestrin_commit_time MATCHES "^[0-9]+$" OR NOT KESTRIN_PYTHON3)
  message(STATUS "Packages: not reproducible (no git commit or no python3)")
else()
  file(WRITE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
    "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${kestrin_commit_time})\nendif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
  set(CPACK_KESTRIN_PYTHON ${KESTRIN_PYTHON3})
  set(CPACK_KESTRIN_REPRODUCIBLE ${CMAKE_CURRENT_LIST_DIR}/reproducible_archive.py)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible_archives.cmake)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS ${kestrin_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, cmake --install --strip) also drops the
# compilers' .comment notes, as Debian's own packaging tools do.
foreach(program IN LISTS kestrin_programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

# Manual pages and the Debian changelog are installed compressed with
# gzip -9n (no name, no time stamp) as Debian policy asks; man reads them so.
set(kestrin_package_dir ${PROJECT_BINARY_DIR}/package)
set(kestrin_compressed)
foreach(program IN LISTS kestrin_programs)
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  set(gz ${kestrin_package_dir}/${program}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9n -c ${page} > ${gz}
    DEPENDS ${page}
    COMMENT "Compressing ${program}.1"
    VERBATIM)
  list(APPEND kestrin_compressed ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(KESTRIN_PACKAGE_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  ${kestrin_package_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  ${kestrin_package_dir}/changelog @ONLY)
# A version without a Debian revision makes this a native package, whose
# changelog Debian keeps as changelog.gz.
add_custom_command(OUTPUT ${kestrin_package_dir}/changelog.gz
  COMMAND gzip -9n -c ${kestrin_package_dir}/changelog > ${kestrin_package_dir}/changelog.gz
  DEPENDS ${kestrin_package_dir}/changelog
  VERBATIM)
list(APPEND kestrin_compressed ${kestrin_package_dir}/changelog.gz)
add_custom_target(kestrin_package_files ALL DEPENDS ${kestrin_compressed})

# lintian takes a static position-independent program for a shared library
# without dependencies; kestrin is static on purpose (see src/CMakeLists.txt).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME kestrin)

install(FILES
  ${kestrin_package_dir}/copyright
  ${kestrin_package_dir}/changelog.gz
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/SETUP.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# An example the sysop copies and edits: not executable where it lies.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/kestrin-dosemu DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_CONTACT ${KESTRIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail-door header texts for DOS-era BBS callers")
set(CPACK_PACKAGE_DESCRIPTION
"Kestrin writes a personal header text for the caller who is on line at an
MS-DOS-era bulletin-board system. Run beside the offline mail door, it reads
the BBS's drop file (DOOR.SYS), its configuration, conference and user files
and the door's configuration, and copies a master template into TOMCAT.BBS in
the caller's conference directory, with fourteen placeholders replaced by that
caller's mail-door settings. It reads real BBS data unchanged and writes the
same file as the 16-bit DOS program it replaces, byte for byte.

kestrin-inspect shows what a run would read, where each value came from and
why a run would fail, without writing any file.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# kestrin is static; kestrin-inspect's libraries are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
