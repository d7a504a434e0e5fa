# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): the
# .tar.gz, the zip and the .deb's outer headers rewritten so that they hold
# nothing of the build but its files (cmake/reproducible_archive.py).
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(file MATCHES "\\.(tar\\.gz|zip|deb)$")
    execute_process(COMMAND ${CPACK_KESTRIN_PYTHON} ${CPACK_KESTRIN_REPRODUCIBLE} ${file} $ENV{SOURCE_DATE_EPOCH}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
