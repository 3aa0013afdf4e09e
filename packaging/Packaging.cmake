# The Debian package (tunelift_VERSION_amd64.deb) and what it installs beside the programs, the
# plugins, the desktop entry and the icons: the manual pages, bash completion for
# tunelift-extract, and the copyright file and changelog. Made by CPack's DEB generator from a
# build folder: scripts/package.sh. Included by the top-level CMakeLists.txt.
#
# Dates in the package (manual pages, changelog) come from SOURCE_DATE_EPOCH when it is set, so
# that the same sources give the same package.
set(TUNELIFT_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\" (scripts/package.sh sets it)")

string(TIMESTAMP TUNELIFT_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TUNELIFT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(_packaging ${CMAKE_CURRENT_LIST_DIR})
set(_out ${PROJECT_BINARY_DIR}/packaging)
set(TUNELIFT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tunelift)

# Manual pages and changelog, compressed as Debian wants them (gzip -9, no name or time inside).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_compressed)
foreach(page IN ITEMS tunelift tunelift-extract)
  configure_file(${_packaging}/man/${page}.1.in ${_out}/${page}.1 @ONLY)
  list(APPEND _compressed ${_out}/${page}.1)
endforeach()
if(TUNELIFT_PACKAGE_MAINTAINER)
  configure_file(${_packaging}/changelog.in ${_out}/changelog @ONLY)
  list(APPEND _compressed ${_out}/changelog)
endif()
set(_gz)
foreach(file IN LISTS _compressed)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${file} > ${file}.gz
    DEPENDS ${file} VERBATIM)
  list(APPEND _gz ${file}.gz)
endforeach()
add_custom_target(tunelift_package_files ALL DEPENDS ${_gz})

install(FILES ${_out}/tunelift.1.gz ${_out}/tunelift-extract.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_packaging}/bash-completion/tunelift-extract
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_packaging}/copyright DESTINATION ${TUNELIFT_DOC_DIR})
if(TUNELIFT_PACKAGE_MAINTAINER)
  install(FILES ${_out}/changelog.gz DESTINATION ${TUNELIFT_DOC_DIR})
endif()

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunelift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TUNELIFT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "take Flash Video files apart without decoding")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tunelift writes the streams of an FLV file into separate files, exactly as
they are stored: the MP3 audio as audio.mp3, Sorenson H.263 or On2 VP6 video
wrapped in an AVI file with an index and a frame rate estimated from the tag
timestamps, and the video timestamps as v2 timecodes. With --all-codecs the
batch front end also writes AAC audio as ADTS, H.264 video as MP4 (stream
copy), PCM and G.711 audio as WAVE and Speex audio as Ogg. Nothing is decoded
or re-encoded, except ADPCM and Nellymoser audio, which no common container
holds: with --all-codecs they are decoded to 16-bit PCM in a WAVE file.

The window program, tunelift, shows the codecs, counts and progress of a run
and opens the FLV files that the desktop hands it. The batch front end,
tunelift-extract, runs the same extraction from scripts and takes whole
archives apart, several files at a time.")
# Libraries found by dpkg-shlibdeps in the programs and plugins; beside them, Qt's catalogs for
# the standard buttons in the user's language, and the fonts the windows are drawn in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wine, fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
