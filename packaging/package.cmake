# The Debian package (make package): /usr/bin/trevanto, its desktop module in
# /usr/lib/<arch>/trevanto (where the program looks, relative to itself), the
# menu entry, and the icon in the hicolor theme. Depends is read off the
# libraries the two binaries link against. The module stays out of the folders
# ldconfig reads, so the package needs no maintainer scripts and leaves nothing
# behind when removed.

# The icon is the bird of the client's logo, cut out onto a square.
find_program(CONVERT convert REQUIRED)
set(LOGO ${CMAKE_SOURCE_DIR}/frontend/src/assets/logo.png)
set(ICON_SIZES 16 22 24 32 48 64 128 256)
set(ICONS)
foreach(size IN LISTS ICON_SIZES)
  set(dir ${CMAKE_BINARY_DIR}/icons/${size}x${size})
  add_custom_command(OUTPUT ${dir}/trevanto.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CONVERT} ${LOGO} -crop 215x200+385+0 +repage -trim +repage
            -background none -gravity center -extent 220x220 -resize ${size}x${size} -strip
            PNG32:${dir}/trevanto.png
    DEPENDS ${LOGO} VERBATIM)
  list(APPEND ICONS ${dir}/trevanto.png)
  install(FILES ${dir}/trevanto.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${ICONS})

install(TARGETS trevanto RUNTIME DESTINATION bin)
install(TARGETS trevanto_desktop LIBRARY DESTINATION ${DESKTOP_MODULE_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/trevanto.desktop DESTINATION share/applications)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trevanto)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "澄岭软件")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "鹊程 Trevanto 配送中心管理系统")
set(CPACK_PACKAGE_DESCRIPTION
  "面向连锁超市配送中心的一体化单机管理软件：门店要货、波次、拣货、装车、冷链发车、到店打卡、门店签收直至月度运费结算。")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "澄岭软件")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every text is Chinese: without a font that has the characters the window shows empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
include(CPack)
