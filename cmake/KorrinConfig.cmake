# find_package(Korrin): the imported target Korrin::Korrin, libKorrin.so.0
# with its include path, linked to the Kiv framework runtime and the
# neighbouring model libraries it is built against. Here those are the
# project's stand-ins (Korrin::KivRuntime, Korrin::KorrinNeighbours).
include(${CMAKE_CURRENT_LIST_DIR}/KorrinStandInsTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/KorrinTargets.cmake)
