// The main window's texts from the language file. Each block runs only when its section is
// in the file; a missing section leaves its controls with the texts they had.
#include <QAction>
#include <QLabel>

#include "app/hr_main.h"
#include "app/language.h"

namespace app {
namespace {

// Says which text of a control an entry writes: Caption goes through SetCaption, Hint through
// SetHint.
enum class What { Caption, Hint };

// One line of a section, written to every control named in it; the same line may appear in several
// entries, for example as a caption in one table and as a hint in another.
struct Entry {
  // Added to the index of the section being applied; the sum is the line passed to
  // GetLanguageString.
  int offset;
  What what;
  // Object names looked up with findChild; a name with no matching child is skipped without error.
  std::vector<const char*> controls;
  // Fixed text around the file's line, for example "> + " on DotAreammG or " 1:1" on UnZoombtn;
  // both are empty by default.
  const char* prefix = "";
  const char* suffix = "";
};

// Texts of section MAINMENU (captions unless marked).
const std::vector<Entry>& MainMenuEntries() {
  // Built once on first use and returned by reference, so each call of SetLanguage reads the same
  // table.
  static const std::vector<Entry> entries = {
      {1, What::Caption, {"File1"}},
      {2, What::Caption, {"LoadImage1"}},
      {3, What::Caption, {"SaveImage1"}},
      {4, What::Caption, {"Settings1"}},
      {5, What::Caption, {"Close1"}},
      {6, What::Caption, {"Device1"}},
      {7, What::Caption, {"Video1"}},
      {8, What::Caption, {"Connect1"}},
      {9, What::Caption, {"Help1", "Help2"}},
      {10, What::Caption, {"About1"}},
      {11, What::Caption, {"Tools1"}},
      {12, What::Caption, {"Preview1"}},
      {13, What::Caption, {"Capture1"}},
      {14, What::Caption, {"Analyze1"}},
      {15, What::Caption, {"Alternative1"}},
      {15, What::Hint, {"Alternativebtn", "FilmAlternative"}},
      {16, What::Caption, {"LAMS"}},
      {17, What::Caption, {"Plate"}},
      {18, What::Caption, {"STRUCTURE", "DotCapStruct"}},
      {19, What::Caption, {"MaskValues"}},
      {21, What::Caption, {"MaskParameter"}},
      {23, What::Caption, {"OpenDatabase1"}},
      {24, What::Caption, {"MaskStatTab", "PlateStatTab", "StructStatTab"}},
      {25, What::Caption, {"CreateDatabase1"}},
      {26, What::Caption, {"FILM"}},
      {29, What::Hint, {"DisplayBrBar"}},
      {30, What::Hint, {"CrystalImg", "BRBar"}},
  };
  return entries;
}

// Offset 14 appears twice with different prefixes, so the same line of the file captions the
// larger-than and smaller-than labels as "> + text" and "< - text".
const std::vector<Entry>& MeasResultEntries() {
  static const std::vector<Entry> entries = {
      {1, What::Caption, {"DotAreaCapMask", "DotAreaCapPlate", "DotAreaCapFilm", "AreaRB", "AreaRBPlate"}},
      {3,
       What::Caption,
       {"DotDiameterCapMask", "DotDiameterCapPlate", "DotDiameterCapFilm", "DotDiameterCapStruct", "DiameterRB",
        "DiameterRBPlate"}},
      {4, What::Caption, {"DotSizeCapMask", "DotSizeCapStruct", "SizeRB", "SizeRBPlate"}},
      {6, What::Caption, {"EdgefaktorTitle", "FilmEdgeFaktorTitle", "EdgeFactorCapPlate"}},
      {7, What::Caption, {"LineWidthLabel", "PlateLineWidthLabel", "FLineWidthLabel"}},
      {8, What::Caption, {"AlphaCapMask", "AlphaCapPlate", "AlphaCapFilm", "AlphaCapStruct"}},
      {9, What::Caption, {"DotTolCapMask", "DotTolCap", "DotTolCapPlate"}},
      {10, What::Caption, {"AvgCapMask", "AvgCapStruct"}},
      {13, What::Caption, {"StdDevCapMask", "StdDevCapPlate"}},
      {14, What::Caption, {"DotAreammG", "StructmmG"}, "> + "},
      {14, What::Caption, {"DotAreammK", "StructmmK"}, "< - "},
      {15, What::Caption, {"CountCapMask", "CountCapStruct"}},
      {16, What::Caption, {"Densthlabel", "DensthlabelPlate"}},
      {17,
       What::Caption,
       {"LineLengthMaskLabel", "LineLengthPlateLabel", "LineLengthLabel", "LineLengthFilmLabel"}},
      {19, What::Caption, {"PlateLineStructLabel"}},
      {21, What::Caption, {"FreqTitleLabel", "StructureFreqLabel"}},
      {22, What::Caption, {"CycleLabel", "StructureCycleLabel"}},
      {25, What::Caption, {"DotAreaCapStruct"}},
      {37, What::Caption, {"MaxMicroDot"}},
      {38, What::Caption, {"MicroDotContrast"}},
      {39, What::Caption, {"Gammabtn"}},
  };
  return entries;
}

// Offset 4 serves both zoom buttons; UnZoombtn gets the same hint with " 1:1" appended.
const std::vector<Entry>& MainPanelEntries() {
  static const std::vector<Entry> entries = {
      {1, What::Hint, {"Refreshbtn"}},
      {2, What::Hint, {"Capturebtn"}},
      {3, What::Hint, {"ZeroTRBtn"}},
      {4, What::Hint, {"Zoombtn"}},
      {4, What::Hint, {"UnZoombtn"}, "", " 1:1"},
      {5, What::Hint, {"Densitybtn"}},
      {6, What::Hint, {"Savebtn"}},
      {7, What::Hint, {"Loadbtn"}},
      {9, What::Hint, {"Reportbtn"}},
      {10, What::Hint, {"OpenDBbtn"}},
  };
  return entries;
}

const std::vector<Entry>& HintEntries() {
  static const std::vector<Entry> entries = {
      {2, What::Hint, {"NewStatbtn", "NewPStatbtn", "NewSStatbtn"}},
      {3, What::Hint, {"StatPlusbtn", "StatPPlusbtn", "StatSPlusbtn"}},
      {4, What::Hint, {"StatDelBtn", "StatPDelbtn", "StatSDelbtn"}},
      {5, What::Hint, {"StatPDFbtn", "StatPPDFbtn", "StatSPDFbtn"}},
      {6, What::Hint, {"StatSavebtn", "StatPSavebtn", "StatSSavebtn"}},
      {7, What::Hint, {"FixScreenbtn", "FixFScreenbtn", "BRShape"}},
      {10, What::Hint, {"ChgBRBar", "DisplayBrBar"}},
      {11, What::Hint, {"ChgGammabar", "DisplayGammaBar"}},
  };
  return entries;
}

// Captions of controls that show as text what the file carries for them elsewhere: the
// analysis commands show the name of their measurement (the second text of their hint), the
// display bars their hint, the pages and tabs the page names of the file. Applied after the
// tables above, section by section, when the section is present.
const std::vector<Entry>& MainMenuCaptions() {
  // Offset 15 is also Alternativebtn's hint in MainMenuEntries, so that button shows the same line
  // as both its caption and its hint.
  static const std::vector<Entry> entries = {
      {15, What::Caption, {"Alternativebtn", "FilmAlternative"}},
      {18, What::Caption, {"StructureStreifen"}},
      {19, What::Caption, {"StructValuesPage"}},
      {21, What::Caption, {"PlateParameter", "StructParPage", "FilmParameter"}},
      {27, What::Caption, {"Camera"}},
      {28, What::Caption, {"CALIBRATION", "Calibrate1"}},
  };
  return entries;
}

// Several of these controls got a command hint from the same offset in CommandHints; here the same
// line also becomes their caption.
const std::vector<Entry>& MeasResultCaptions() {
  static const std::vector<Entry> entries = {
      {1, What::Caption, {"AnalyzeMaskbtn", "AnalyzePlateBtn", "AnalyzeFilmbtn"}},
      {7, What::Caption, {"LineBtn", "FLinebtn", "FilmLinebtn"}},
      {13, What::Caption, {"StdDevCapStruct"}},
      {18, What::Caption, {"LocalDensbtn"}},
      {19, What::Caption, {"AutoLine", "StructAutoLine"}},
      {23, What::Caption, {"AnalyzeMaskStruct"}},
      {24, What::Caption, {"DotAnalyze2TH"}},
      {32, What::Caption, {"KFilmClusterbtn"}},
      {33, What::Caption, {"DotNXPixel"}},
      {34, What::Caption, {"AnalyzeStructurebtn"}},
      {35, What::Caption, {"AnalyseKFilmbtn"}},
      {39, What::Caption, {"GammaLabel"}},
  };
  return entries;
}

// FixScreenbtn and FixFScreenbtn already got HINT + 7 as a hint in HintEntries; this entry also
// sets that line as their caption.
const std::vector<Entry>& HintCaptions() {
  static const std::vector<Entry> entries = {
      {7, What::Caption, {"FixLAMSScreenbtn", "FixScreenbtn", "FixFScreenbtn"}},
      {8, What::Caption, {"ManMaskbtn", "ManPlatebtn", "ManFilmbtn"}},
      {10, What::Caption, {"BRBarTitle"}},
      {11, What::Caption, {"GammaBarTitle"}},
  };
  return entries;
}

// The burl command is named by its measurement type (PLATE BURL, type 8).
const std::vector<Entry>& MModesCaptions() {
  // The offset is one more than the type, so measurement type n is read from line n + 1 of MMODES.
  static const std::vector<Entry> entries = {
      {1 + analysis::MT_NXBURL, What::Caption, {"BurlDotbtn"}},
  };
  return entries;
}

// The analysis commands' hints: MAINMENU + 14, a blank, and a second text.
struct CommandHint {
  // Every control listed here gets the same combined hint text.
  std::vector<const char*> controls;
  // Looked up with IndexOf when the hints are built; its presence is not checked first.
  const char* section;
  int offset;
};

// BurlDotbtn shares MEASRESULT + 34 with AnalyzeStructurebtn, and the manual buttons take their
// second text from MAINMENU + 22 instead of MEASRESULT.
const std::vector<CommandHint>& CommandHints() {
  static const std::vector<CommandHint> hints = {
      {{"AnalyzeMaskbtn", "AnalyzePlateBtn", "AnalyzeFilmbtn"}, "MEASRESULT", 1},
      {{"AnalyzeMaskStruct"}, "MEASRESULT", 23},
      {{"ManMaskbtn", "ManPlatebtn", "ManFilmbtn"}, "MAINMENU", 22},
      {{"AutoLine", "StructAutoLine"}, "MEASRESULT", 19},
      {{"LineBtn", "FLinebtn", "FilmLinebtn"}, "MEASRESULT", 7},
      {{"LocalDensbtn"}, "MEASRESULT", 18},
      {{"DotAnalyze2TH"}, "MEASRESULT", 24},
      {{"StructureStreifen"}, "MAINMENU", 18},
      {{"AnalyzeStructurebtn", "BurlDotbtn"}, "MEASRESULT", 34},
      {{"AnalyseKFilmbtn"}, "MEASRESULT", 35},
      {{"KFilmClusterbtn"}, "MEASRESULT", 32},
      {{"DotNXPixel"}, "MEASRESULT", 33},
  };
  return hints;
}

}  // namespace

// Order matters: all hints are written before any of the caption tables, and a later write to the
// same control and text wins over an earlier one.
void THRMainFrm::SetLanguage() {
  // Returns null for a name with no matching child; apply checks for that and skips the control.
  auto find = [this](const char* name) -> QObject* {
    if (QObject* o = findChild<QObject*>(name)) return o;
    return nullptr;
  };
  // The text is built once per entry and then given to each named control in turn.
  auto apply = [&](int section, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
      // With MEASRESULT at index m, the entry {14, Caption, {"DotAreammG", ...}, "> + "} writes ">
      // + " followed by line m + 14 to both labels.
      const QString text = QString::fromUtf8(e.prefix) + Q(GetLanguageString(section + e.offset)) +
                           QString::fromUtf8(e.suffix);
      for (const char* name : e.controls) {
        QObject* control = find(name);
        if (!control) continue;
        if (e.what == What::Caption) {
          SetCaption(control, text);
        } else {
          SetHint(control, text);
        }
      }
    }
  };
  // A negative index means the section is absent; each block below runs only when its own section
  // index is 0 or more.
  const int mainmenu = IndexOf("MAINMENU");
  const int measresult = IndexOf("MEASRESULT");
  const int mainpanel = IndexOf("MAINPANEL");
  const int hint = IndexOf("HINT");
  if (mainmenu >= 0) apply(mainmenu, MainMenuEntries());
  if (measresult >= 0) apply(measresult, MeasResultEntries());
  if (mainpanel >= 0) apply(mainpanel, MainPanelEntries());
  // Runs only when both MAINPANEL and MAINMENU are present.
  if (mainpanel >= 0 && mainmenu >= 0) {
    // The second text is looked up whether or not its section is there: an absent section
    // gives line offset - 1 of the file, as the lookups always did.
    const std::string first = GetLanguageString(mainmenu + 14);
    for (const CommandHint& h : CommandHints()) {
      // For example, AutoLine gets line MAINMENU + 14, a blank, then line MEASRESULT + 19.
      const QString text = Q(first + " " + GetLanguageString(IndexOf(h.section) + h.offset));
      for (const char* name : h.controls) SetHint(find(name), text);
    }
  }
  // HINT comes after the command hints, but none of its controls appear in CommandHints, so
  // neither set overwrites the other.
  if (hint >= 0) apply(hint, HintEntries());
  const int mmodes = IndexOf("MMODES");
  // The caption tables run last, so where a caption and a hint come from the same line (for
  // example LineBtn with MEASRESULT + 7) the control shows that text in both places.
  if (mainmenu >= 0) apply(mainmenu, MainMenuCaptions());
  if (measresult >= 0) apply(measresult, MeasResultCaptions());
  if (hint >= 0) apply(hint, HintCaptions());
  if (mmodes >= 0) apply(mmodes, MModesCaptions());
}

}  // namespace app
