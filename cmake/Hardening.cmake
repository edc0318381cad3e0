# Debian's hardening flags, as dpkg-buildflags gives them for a package build with every hardening
# feature on: fortified libc calls, the stack protector, stack clash and control-flow protection,
# and full RELRO with immediate binding. Only the hardening flags are taken: the build type keeps
# its own optimisation and debug settings, and the warning flags dpkg-buildflags adds (-Wformat,
# -Werror=format-security, -Wdate-time) are left out, so the build warns exactly as before.
# Fortified calls need optimisation, so Debug builds go without them. Cross builds, the fuzzing
# build (sanitizers) and systems without dpkg-buildflags build without these flags.
option(VELSETUP_HARDENING "Build with Debian's hardening flags from dpkg-buildflags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(VELSETUP_HARDENING AND DPKG_BUILDFLAGS AND NOT VELSETUP_FUZZ AND NOT CMAKE_CROSSCOMPILING
   AND NOT WIN32)
    set(velsetup_hardening_compile "")
    set(velsetup_hardening_fortify "")
    set(velsetup_hardening_link "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            continue()
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag IN LISTS flags)
            if(flag MATCHES "^-D_FORTIFY_SOURCE=")
                list(APPEND velsetup_hardening_fortify ${flag})
            elseif(flag MATCHES "^-f(stack-protector|stack-clash-protection|cf-protection)")
                list(APPEND velsetup_hardening_compile ${flag})
            elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
                list(APPEND velsetup_hardening_link ${flag})
            endif()
        endforeach()
    endforeach()
    add_compile_options(${velsetup_hardening_compile})
    foreach(flag IN LISTS velsetup_hardening_fortify)
        # Replaces any fortify level the compiler sets by itself.
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                            $<$<NOT:$<CONFIG:Debug>>:${flag}>)
    endforeach()
    add_link_options(${velsetup_hardening_link})
    message(STATUS "Hardening: ${velsetup_hardening_compile} ${velsetup_hardening_fortify} "
                   "(not in Debug) ${velsetup_hardening_link}")
endif()
