# The release history lives in one place, packaging/changelog (Debian's changelog format, newest
# entry first). From it the build takes:
#   VELSETUP_RELEASE_EPOCH       the newest entry's time (seconds since 1970) for the dates of the
#                                generated manual pages (empty when `date` cannot read it)
#   VELSETUP_APPSTREAM_RELEASES  the <release> lines of the AppStream metadata, one per entry
# and it checks that the newest entry is the program's version, so a new version cannot be
# packaged without its changelog entry.
set(VELSETUP_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELSETUP_CHANGELOG})
file(STRINGS ${VELSETUP_CHANGELOG} velsetup_changelog_lines)

set(velsetup_versions "")
set(velsetup_dates "")
set(velsetup_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS velsetup_changelog_lines)
    if(line MATCHES "^velsetup \\(([^)]+)\\) ")
        list(APPEND velsetup_versions "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ -- .*>  (... *, *([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) .*)$")
        set(full_date "${CMAKE_MATCH_1}")
        set(day "${CMAKE_MATCH_2}")
        set(year "${CMAKE_MATCH_4}")
        list(FIND velsetup_months "${CMAKE_MATCH_3}" month)
        math(EXPR month "${month} + 1")
        if(month LESS 10)
            set(month "0${month}")
        endif()
        if(day LESS 10)
            set(day "0${day}")
        endif()
        list(APPEND velsetup_dates "${year}-${month}-${day}")
        if(NOT DEFINED velsetup_newest_date)
            set(velsetup_newest_date "${full_date}")
        endif()
    endif()
endforeach()

list(LENGTH velsetup_versions velsetup_entries)
list(LENGTH velsetup_dates velsetup_entry_dates)
if(velsetup_entries EQUAL 0 OR NOT velsetup_entries EQUAL velsetup_entry_dates)
    message(FATAL_ERROR "${VELSETUP_CHANGELOG}: every entry needs a version line and a "
                        "' -- Name <address>  Day, DD Mon YYYY hh:mm:ss +zzzz' line")
endif()
list(GET velsetup_versions 0 VELSETUP_CHANGELOG_VERSION)
if(NOT VELSETUP_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The newest entry of ${VELSETUP_CHANGELOG} is version "
                        "${VELSETUP_CHANGELOG_VERSION}, the program's version is "
                        "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()

set(VELSETUP_APPSTREAM_RELEASES "")
foreach(version date IN ZIP_LISTS velsetup_versions velsetup_dates)
    string(APPEND VELSETUP_APPSTREAM_RELEASES
           "    <release version=\"${version}\" date=\"${date}\"/>\n")
endforeach()
string(REGEX REPLACE "\n$" "" VELSETUP_APPSTREAM_RELEASES "${VELSETUP_APPSTREAM_RELEASES}")

set(VELSETUP_RELEASE_EPOCH "")
execute_process(COMMAND date -u -d "${velsetup_newest_date}" +%s
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE result)
if(result EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(VELSETUP_RELEASE_EPOCH ${epoch})
endif()
