# Writes one program's manual page, gzip -9n compressed, from the program's own --help text with
# help2man (cmake -P script, run at build time once the program is built).
#
#   cmake -DPROGRAM=path/to/velsetup-cli -DNAME=velsetup-cli -DVERSION=1.0.3.12
#         "-DSUMMARY=one line for the NAME section" "-DDESCRIPTION=paragraph for a written page"
#         "-DSEE_ALSO=velsetup,varnok-sim" -DEPOCH=1797152400 -DOUTPUT=dir/velsetup-cli.1.gz
#         -DWORK_DIR=dir/velsetup-cli -P ManPage.cmake
#
# The program runs with the offscreen display, the C locale (English texts), a fresh home and
# runtime folder inside WORK_DIR and a time limit, so a window program that starts its window
# instead of printing its help, or waits for something, cannot hold up the build. The version is
# given to help2man, not asked from the program. Help printed only on standard error is taken
# too. When --help fails, hangs or prints nothing, or help2man fails, a short written page takes
# its place (NAME, SYNOPSIS, DESCRIPTION, SEE ALSO), and the build says so.
foreach(variable PROGRAM NAME VERSION SUMMARY DESCRIPTION OUTPUT WORK_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
    endif()
endforeach()

# The page's date is the release's date, so the same sources give the same page.
if(EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/home ${WORK_DIR}/runtime)
file(CHMOD ${WORK_DIR}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Escapes text for roff: backslashes, and hyphens as \- (option dashes and names).
function(roff_text out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" see_also "${SEE_ALSO}")
set(see_also_roff "")
foreach(other IN LISTS see_also)
    roff_text(other_roff "${other}")
    if(see_also_roff)
        string(APPEND see_also_roff ",\n")
    endif()
    string(APPEND see_also_roff ".BR ${other_roff} (1)")
endforeach()
if(see_also_roff)
    file(WRITE ${WORK_DIR}/see-also.h2m "[SEE ALSO]\n${see_also_roff}\n")
else()
    file(WRITE ${WORK_DIR}/see-also.h2m "")
endif()

set(page ${WORK_DIR}/${NAME}.1)
set(written_by "")
find_program(HELP2MAN help2man)
find_program(TIMEOUT timeout)
set(limit "")
if(TIMEOUT)
    # timeout ends the whole process group: help2man and the program it started.
    set(limit ${TIMEOUT} -k 5 20)
endif()
set(run_env ${CMAKE_COMMAND} -E env HOME=${WORK_DIR}/home
    XDG_CONFIG_HOME=${WORK_DIR}/home/.config XDG_STATE_HOME=${WORK_DIR}/home/.state
    XDG_DATA_HOME=${WORK_DIR}/home/.data XDG_CACHE_HOME=${WORK_DIR}/home/.cache
    XDG_RUNTIME_DIR=${WORK_DIR}/runtime QT_QPA_PLATFORM=offscreen
    LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE=)

# First the program's --help on its own: it must end by itself with exit code 0 and print its
# help on standard output or, failing that, on standard error (help2man then takes that too).
set(stderr_option "")
execute_process(COMMAND ${run_env} ${limit} ${PROGRAM} --help
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error TIMEOUT 40)
string(STRIP "${output}" output)
string(STRIP "${error}" error)
if(NOT HELP2MAN)
    set(reason "help2man is not installed")
elseif(NOT result EQUAL 0)
    set(reason "--help ended with '${result}'")
elseif(output STREQUAL "" AND error STREQUAL "")
    set(reason "--help printed nothing")
else()
    if(output STREQUAL "")
        set(stderr_option --no-discard-stderr)
    endif()
    execute_process(
        COMMAND ${run_env} ${limit} ${HELP2MAN} --no-info ${stderr_option}
                --version-string=${VERSION} --name=${SUMMARY}
                --include=${WORK_DIR}/see-also.h2m --output=${page} ${PROGRAM}
        WORKING_DIRECTORY ${WORK_DIR}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error TIMEOUT 40)
    if(NOT result EQUAL 0 OR NOT EXISTS ${page})
        string(STRIP "${error}" error)
        set(reason "help2man ended with '${result}' ${error}")
    else()
        file(READ ${page} text)
        # A page worth keeping has a section of the program's own help (help2man writes only
        # sections with text; NAME, SYNOPSIS and SEE ALSO come from the usage line and from
        # here), and holds no messages of the window system.
        string(REGEX MATCHALL "\n\\.SH [^\n]*" sections "${text}")
        list(FILTER sections EXCLUDE REGEX "^\n\\.SH \"?(NAME|SYNOPSIS|SEE ALSO)\"?$")
        if(NOT sections)
            set(reason "the --help text is empty")
        elseif(text MATCHES "(^|\n)(qt\\.|QStandardPaths|This plugin does not)")
            set(reason "the --help text holds window-system messages")
        else()
            set(written_by help2man)
        endif()
    endif()
endif()

if(NOT written_by)
    message(STATUS "${NAME}: no manual page from --help (${reason}); writing a short page")
    string(TOUPPER "${NAME}" title)
    roff_text(title "${title}")
    roff_text(name_roff "${NAME}")
    roff_text(summary_roff "${SUMMARY}")
    roff_text(description_roff "${DESCRIPTION}")
    string(TIMESTAMP month_year "%B %Y" UTC)
    set(text ".TH ${title} \"1\" \"${month_year}\" \"${name_roff} ${VERSION}\" \"User Commands\"\n")
    string(APPEND text ".SH NAME\n${name_roff} \\- ${summary_roff}\n")
    string(APPEND text ".SH SYNOPSIS\n.B ${name_roff}\n[\\fI\\,options\\/\\fR]\n")
    string(APPEND text ".SH DESCRIPTION\n${description_roff}\n.PP\n")
    string(APPEND text "Run\n.B ${name_roff} \\-\\-help\nfor the options.\n")
    if(see_also_roff)
        string(APPEND text ".SH \"SEE ALSO\"\n${see_also_roff}\n")
    endif()
    file(WRITE ${page} "${text}")
endif()

# gzip -9n: the best compression and no name or time in the header, as Debian wants.
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip -9nf ${page} failed")
endif()
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(RENAME ${page}.gz ${OUTPUT})
