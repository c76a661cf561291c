// A second program on an archive file, as another workstation sharing it: opens the archive
// with an engine of its own and stores rows into one of its measurement tables, then ends.
//   archive_row_writer <archive file> <MASK|PLATE|SPLATE|FILM> <count> <job> <first date-time>
// The rows' jobs are "<job>-1" .. "<job>-<count>"; their date-times start at the given one
// (days since 1899-12-30) and go up a minute at a time. Exit code 0 when every row was stored.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "analysis/analyze.h"
#include "archive/hr_db_data.h"
#include "dbengine/access/orv_main_engine.h"
#include "platform/image/bitmap.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <archive file> <MASK|PLATE|SPLATE|FILM> <count> <job> <first date-time>\n", argv[0]);
    return 2;
  }
  const std::string table = argv[2];
  const int count = std::atoi(argv[3]);
  const std::string job = argv[4];
  const double first = std::atof(argv[5]);
  orv::TORVEngine engine;
  engine.Startup();
  int code = 0;
  try {
    archive::THRDBData data;
    data.SetDatabaseFileName(argv[1]);
    int n = 0;
    data.JobSource = [&] { return archive::TJobDesc{job + "-" + std::to_string(n), "Plate", "Helper", ""}; };
    data.OpenHRDB();
    platform::Bitmap picture(16, 16);
    picture.Fill(128);
    analysis::TMessung m;
    m.DotArea = 50;
    m.LCM = 60;
    for (n = 1; n <= count; ++n) {
      const double at = first + (n - 1) / 1440.0;
      if (table == "MASK") {
        m.aType = analysis::MT_LAMSDOT;
        data.AddLAMSMessung(at, picture, m, "");
      } else if (table == "PLATE") {
        m.aType = analysis::MT_PLATEDOT;
        data.AddPLATEMessung(at, picture, m, "");
      } else if (table == "SPLATE") {
        m.aType = analysis::MT_PLATEWSI;
        data.AddSPLATEMessung(at, picture, m, "");
      } else if (table == "FILM") {
        m.aType = analysis::MT_FILMDOT;
        data.AddFILMMessung(at, picture, m, "");
      } else {
        throw std::runtime_error("no archive table " + table);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    code = 1;
  }
  engine.Shutdown();
  return code;
}
