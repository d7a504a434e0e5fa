# The application manifest of the Windows programs: long-path aware, so that
# a name the system takes (past 260 characters where long paths are on)
# reaches every call. One resource script, compiled into each program.
set(KESTRIN_MANIFEST_RC ${CMAKE_BINARY_DIR}/long_paths_manifest.rc)
file(WRITE ${KESTRIN_MANIFEST_RC} "1 24 \"${CMAKE_CURRENT_LIST_DIR}/long_paths.manifest\"\n")
set_property(SOURCE ${KESTRIN_MANIFEST_RC} PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/long_paths.manifest)

function(kestrin_manifest target)
  target_sources(${target} PRIVATE ${KESTRIN_MANIFEST_RC})
endfunction()
