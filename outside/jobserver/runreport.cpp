/*
 * Reads a job folder's run.json into a TRunReport. A missing file gives present false and nothing
 * else. A file that cannot be parsed, is not an object, or names another job ends the read with
 * only error set. Otherwise the library's error and the existing listed outputs are taken.
 */
#include "jobserver/runreport.h"

#include <fstream>
#include <sstream>

#include "jobserver/varjson.h"
#include "platform/sys/system.h"

namespace qz {

TRunReport ReadRunReport(const std::string& folder, const std::string& jobNo) {
  TRunReport report;
  std::ifstream in(folder + "run.json", std::ios::binary);
  if (!in) return report;
  report.present = true;
  std::ostringstream text;
  text << in.rdbuf();
  TJsonValue json;
  try {
    json = ParseJson(text.str());
  } catch (const std::exception& e) {
    report.error = std::string("run.json cannot be read: ") + e.what();
    return report;
  }
  if (json.kind != TJsonValue::Object) {
    report.error = "run.json is not an object";
    return report;
  }
  // A "job" member that is absent or not text is accepted; only a different job number refuses the
  // file.
  if (const TJsonValue* job = json.Member("job");
      job && job->kind == TJsonValue::String && job->text != jobNo) {
    report.error = "run.json belongs to job " + job->text;
    return report;
  }
  // The library's own error is set first, so a refused output name below does not replace it.
  if (const TJsonValue* error = json.Member("error"); error && error->kind == TJsonValue::String)
    report.error = error->text;
  if (const TJsonValue* outputs = json.Member("outputs"); outputs && outputs->kind == TJsonValue::Array) {
    for (const TJsonValue& name : outputs->items) {
      if (name.kind != TJsonValue::String) continue;
      // A name is kept only as one plain file name: not empty, not "." or "..", with no control
      // character, DEL or either slash; "out.pdf" passes, "../x" and "a/b" do not.
      bool plain = !name.text.empty() && name.text != "." && name.text != "..";
      for (unsigned char c : name.text)
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) plain = false;
      const std::string path = folder + name.text;
      if (!plain) {
        if (report.error.empty()) report.error = "run.json names an output outside the job's folder";
        continue;
      }
      // Listed files that do not exist are dropped silently; the newline test also covers the
      // folder part of the path.
      if (FileExists(path) && path.find('\n') == std::string::npos) report.outputs.push_back(path);
    }
  }
  return report;
}

}  // namespace qz
