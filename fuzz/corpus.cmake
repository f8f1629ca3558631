# The glTF fuzz target's input layout, shared with the test that validates
# exports of a sample of its corpus.
if(NOT TARGET tavox_fuzz_gltf_input)
  add_library(tavox_fuzz_gltf_input STATIC ${CMAKE_CURRENT_LIST_DIR}/gltf_input.cpp)
  target_include_directories(tavox_fuzz_gltf_input PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tavox_fuzz_gltf_input PUBLIC tavox_gltf tavox_writers)
endif()

# The sample files and seed corpora made by our writers (fuzz/corpus.h),
# shared by the fuzz targets' seeds and the application's damaged-file test.
if(NOT TARGET tavox_fuzz_corpus)
  add_library(tavox_fuzz_corpus STATIC ${CMAKE_CURRENT_LIST_DIR}/corpus.cpp)
  target_include_directories(tavox_fuzz_corpus PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tavox_fuzz_corpus PUBLIC tavox_cli tavox_fixtures tavox_model tavox_fuzz_gltf_input)
endif()
