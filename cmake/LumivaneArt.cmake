# The program's images are drawn as SVG files in resources/art. The build renders each at
# 1×, 2× and 3× into the built resources folder (<name>.png, <name>@2x.png, <name>@3x.png),
# and the application icon (data/icons) once, for the window,
# which the bundle searches after resources/ when the program runs from the build tree; an
# install puts both into one share/lumivane folder.
find_program(LUMIVANE_RSVG_CONVERT rsvg-convert)
if(NOT LUMIVANE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the images; run tools/setup")
endif()

set(LUMIVANE_BUILT_RESOURCE_DIR "${PROJECT_BINARY_DIR}/built-resources")
file(GLOB lumivane_art_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/art/*.svg")
set(lumivane_art_outputs "")
foreach(svg ${lumivane_art_sources})
  get_filename_component(name "${svg}" NAME_WE)
  set(outputs "")
  set(commands "")
  foreach(scale 1 2 3)
    if(scale EQUAL 1)
      set(png "${LUMIVANE_BUILT_RESOURCE_DIR}/${name}.png")
    else()
      set(png "${LUMIVANE_BUILT_RESOURCE_DIR}/${name}@${scale}x.png")
    endif()
    list(APPEND outputs "${png}")
    list(APPEND commands COMMAND "${LUMIVANE_RSVG_CONVERT}" --zoom=${scale} --format=png --output "${png}" "${svg}")
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${LUMIVANE_BUILT_RESOURCE_DIR}"
    ${commands}
    DEPENDS "${svg}"
    COMMENT "Rendering ${name}.svg at 1x, 2x and 3x"
    VERBATIM)
  list(APPEND lumivane_art_outputs ${outputs})
endforeach()
# The application icon, which the window shows, rendered from its hicolor SVG at 128 pixels.
set(lumivane_icon_svg "${PROJECT_SOURCE_DIR}/data/icons/io.github.lumivane.Lumivane.svg")
set(lumivane_icon_png "${LUMIVANE_BUILT_RESOURCE_DIR}/io.github.lumivane.Lumivane.png")
add_custom_command(OUTPUT "${lumivane_icon_png}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${LUMIVANE_BUILT_RESOURCE_DIR}"
  COMMAND "${LUMIVANE_RSVG_CONVERT}" --width=128 --height=128 --format=png --output "${lumivane_icon_png}" "${lumivane_icon_svg}"
  DEPENDS "${lumivane_icon_svg}"
  COMMENT "Rendering the application icon"
  VERBATIM)
list(APPEND lumivane_art_outputs "${lumivane_icon_png}")
add_custom_target(lumivane_art ALL DEPENDS ${lumivane_art_outputs})

# The bundle looks for share/lumivane beside the program's bin folder.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/resources/" DESTINATION "${CMAKE_INSTALL_DATADIR}/lumivane" PATTERN art EXCLUDE
  PATTERN "README-*.md" EXCLUDE)
install(DIRECTORY "${LUMIVANE_BUILT_RESOURCE_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/lumivane")
