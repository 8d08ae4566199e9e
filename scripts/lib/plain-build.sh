# The plain build that scripts/test, scripts/demo and scripts/check-package
# share: one directory and one set of flags, so that whichever runs first
# leaves a build the others reuse instead of configuring it anew.
# shellcheck shell=bash
plain_build_dir=build
plain_build_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRX_WERROR=ON)
