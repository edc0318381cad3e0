# CPack pre-build script: strips the programs in the package's staging tree as Debian's dh_strip
# does, removing debug symbols and the .comment and .note sections (compiler version strings and
# notes of no use at run time). The files are given by CPACK_VELSETUP_STRIP_FILES, relative to
# the packaging prefix; the strip program by CPACK_VELSETUP_STRIP.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT CPACK_VELSETUP_STRIP)
    message(FATAL_ERROR "no strip program to strip the package's programs with")
endif()
foreach(file IN LISTS CPACK_VELSETUP_STRIP_FILES)
    if(NOT EXISTS "${root}/${file}")
        message(FATAL_ERROR "${file} is not in the package's tree ${root}")
    endif()
    execute_process(
        COMMAND ${CPACK_VELSETUP_STRIP} --remove-section=.comment --remove-section=.note
                "${root}/${file}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "stripping ${file} failed")
    endif()
endforeach()
