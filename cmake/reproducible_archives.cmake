# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): the
# .tar.gz and the zip rewritten so that they hold nothing of the build but
# its files (cmake/reproducible_archive.py). The .deb needs no rewriting:
# CPack gives its entries root as owner and SOURCE_DATE_EPOCH as time.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(file MATCHES "\\.(tar\\.gz|zip)$")
    execute_process(COMMAND ${CPACK_KESTRIN_PYTHON} ${CPACK_KESTRIN_REPRODUCIBLE} ${file} $ENV{SOURCE_DATE_EPOCH}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
