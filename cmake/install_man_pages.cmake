# Install-time half of DorvanInstall.cmake: each man page is made for the
# prefix installed to, so its FILES and EXAMPLES name the installed paths,
# then compressed with gzip -9n (no name, no time stamp: the same bytes on
# every build) and installed.
foreach(dir DATADIR DOCDIR MANDIR)
  if(IS_ABSOLUTE "${DORVAN_${dir}}")
    set(full_${dir} "${DORVAN_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${DORVAN_${dir}}")
  endif()
endforeach()
set(DORVAN_SCREENS_DIR "${full_DATADIR}/dorvan/screens")
set(DORVAN_DOC_DIR "${full_DOCDIR}")

# One work folder per destination, so two installs at once never share files.
string(MD5 destination_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(work "${DORVAN_MAN_WORK_DIR}/${destination_key}")

set(pages)
foreach(page IN LISTS DORVAN_MAN_PAGES)
  configure_file("${DORVAN_MAN_SOURCE_DIR}/${page}.1.in" "${work}/${page}.1" @ONLY)
  if(DORVAN_GZIP)
    execute_process(COMMAND "${DORVAN_GZIP}" -9 -n -c "${work}/${page}.1"
                    OUTPUT_FILE "${work}/${page}.1.gz" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip of the man page ${page}.1 failed: ${status}")
    endif()
    list(APPEND pages "${work}/${page}.1.gz")
  else()
    list(APPEND pages "${work}/${page}.1")
  endif()
endforeach()
file(INSTALL DESTINATION "${full_MANDIR}/man1" TYPE FILE FILES ${pages})
