# cmake -DHEAD=... -DAPACHE=... -DORT_LICENSE=... -DORT_NOTICES=... -DOUTPUT=... -P make-notices.cmake
# Writes THIRD-PARTY-NOTICES.txt: our list of parts, then the full licence texts that the
# list refers to. Every input must be there: a notices file with a missing licence is a
# build error, not a quiet omission.
foreach(_input HEAD APACHE ORT_LICENSE ORT_NOTICES)
  if(NOT EXISTS "${${_input}}")
    message(FATAL_ERROR "licence notices: ${_input} file not found: ${${_input}}")
  endif()
endforeach()
file(READ "${HEAD}" _head)
file(READ "${APACHE}" _apache)
file(READ "${ORT_LICENSE}" _ort_license)
file(READ "${ORT_NOTICES}" _ort_notices)
set(_rule "--------------------------------------------------------------------------------")
file(WRITE "${OUTPUT}.tmp"
  "${_head}${_rule}\nA. Apache License, Version 2.0\n${_rule}\n\n${_apache}\n"
  "${_rule}\nB. ONNX Runtime licence\n${_rule}\n\n${_ort_license}\n"
  "${_rule}\nC. ONNX Runtime third-party notices\n${_rule}\n\n${_ort_notices}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
