# murel_image: the PNG writer (stb's, compiled into it alone) and the
# capture layout. The program, the headless backend, the replays and the
# asset tools (tools/, also built on their own) all link this one target.
if(NOT TARGET murel_image)
  get_filename_component(_murel_image_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  add_library(murel_image STATIC ${_murel_image_root}/src/image/png.cpp
                                 ${_murel_image_root}/src/image/capture.cpp)
  target_include_directories(murel_image PUBLIC ${_murel_image_root}/src)
  target_compile_features(murel_image PUBLIC cxx_std_20)
endif()
