# SPDX-License-Identifier: BSD-3-Clause
# ktx_install_link(LINK TARGET)
#
# Installs LINK as a relative symbolic link to TARGET; both are paths relative to the prefix
# (e.g. bin/playlist -> lib/playlist/playlist). Relative, so that a tree unpacked or installed
# anywhere (DESTDIR, --prefix, dpkg -x) still resolves inside itself.

function(ktx_install_link LINK TARGET)
  cmake_path(GET LINK PARENT_PATH link_dir)
  file(RELATIVE_PATH pointing /prefix/${link_dir} /prefix/${TARGET})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LINK}\")
    message(STATUS \"Installing link: \${link} -> ${pointing}\")
    get_filename_component(dir \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"${pointing}\" \"\${link}\" SYMBOLIC)
  ")
endfunction()
