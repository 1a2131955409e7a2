# SPDX-License-Identifier: MIT
# Debian's hardened flags, asked of dpkg-buildflags by the package's build
# (debian/rules) and by the quick package's (make deb) alike, so that both
# programs are built the same way.
#
# Every hardening feature, immediate binding (-z now) too: the program's
# relocations become read-only before main, for a millisecond or two of
# start-up (`render gradient`, the window's first frame). The display module
# is opened with RTLD_NOW whatever its flags.
DEB_BUILD_MAINT_OPTIONS = hardening=+all
# Stack-clash protection (and, on x86, control-flow protection) are
# compiled in by name: this dpkg's hardening features do not include them.
# Worked out when first used, so that including this costs nothing.
DEB_HOST_ARCH ?= $(shell dpkg-architecture -qDEB_HOST_ARCH)
textfx_by_name = $(if $(filter $(DEB_HOST_ARCH),amd64 i386 arm64 ppc64el s390x),-fstack-clash-protection) \
                 $(if $(filter $(DEB_HOST_ARCH),amd64 i386),-fcf-protection)
DEB_CFLAGS_MAINT_APPEND += $(textfx_by_name)
DEB_CXXFLAGS_MAINT_APPEND += $(textfx_by_name)
