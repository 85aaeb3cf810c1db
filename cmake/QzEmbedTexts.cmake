# cmake -DOUT=FILE.cpp -DTEXTS="a.qzf|b.qzf" -P QzEmbedTexts.cmake
# Writes the composite controls' descriptions as constant data: each text as
# it is, under the class its outermost block names, and ControlText() that
# finds it. The file is rewritten only when it changes.
string(REPLACE "|" ";" TEXTS "${TEXTS}")
set(body "")
foreach(text_file IN LISTS TEXTS)
  file(READ ${text_file} text)
  string(REGEX MATCH "object[ \t]+[A-Za-z0-9_]+[ \t]*:[ \t]*([A-Za-z0-9_]+)" _ "${text}")
  set(class_name "${CMAKE_MATCH_1}")
  if(NOT class_name)
    message(FATAL_ERROR "${text_file}: no 'object Name: TClass' block")
  endif()
  if(text MATCHES "\\)qzf\"")
    message(FATAL_ERROR "${text_file}: holds the literal's end marker")
  endif()
  string(APPEND body "    {\"${class_name}\", R\"qzf(${text})qzf\"},\n")
endforeach()
set(out "// Made by QzEmbedTexts.cmake from the controls' descriptions; not to be edited.
#include \"controls/controltexts.h\"

#include \"platform/sys/textutil.h\"

namespace qz {

namespace {

struct TControlTextEntry {
  const char* ClassName;
  const char* Text;
};

const TControlTextEntry kControlTexts[] = {
${body}};

}  // namespace

std::string_view ControlText(std::string_view className) {
  for (const TControlTextEntry& e : kControlTexts)
    if (SameText(e.ClassName, className)) return e.Text;
  return {};
}

}  // namespace qz
")
if(EXISTS ${OUT})
  file(READ ${OUT} before)
endif()
if(NOT "${before}" STREQUAL "${out}")
  file(WRITE ${OUT} "${out}")
endif()
