# The program on the kernel's own virtual camera, in a QEMU guest booted from the host's files
# (tests/device/guest.py). The guest is emulated and owns the CPU while it runs, so it runs alone,
# in the plain build only. Its `package` scenario installs the tree's Debian package (the Package test's).
# Its time on 15 shared cores, the guest under emulation: about 8 minutes for the first six
# scenarios, about 4 each for mjpeg-hd and yuyv, about 3 for pipewire, about 2 for power-cut (two
# boots): some 16 to 21 in all, stopped at 35.
if(NOT CAPTURE_SANITIZE)
  add_test(NAME DeviceTier
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/device/device_test.py $<TARGET_FILE:capture>
                   --deb ${CAPTURE_DEB})
  set_tests_properties(DeviceTier PROPERTIES RUN_SERIAL TRUE TIMEOUT 2100 FIXTURES_REQUIRED package)
endif()
