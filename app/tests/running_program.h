#pragma once
// The whole program with its twelve windows on a fresh copy of the built home folder, with a
// scripted UI and the expression engine the archive's filters need: for the tests that drive
// it as an operator would. Start() creates the windows, so that a test may change the home
// folder before.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "app/about.h"
#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/tests/app_test_support.h"
#include "dbengine/sql/orv_expressions.h"
#include "platform/ui/scripted_ui.h"

namespace app::test {

class RunningProgram {
 public:
  RunningProgram() {
    App();
    analysis::Analysis().Reset();
    HRMain().Reset();
    CreateLanguage();
  }
  virtual ~RunningProgram() { program.reset(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The windows, the main window shown and its first activation run.
  void Start() {
    program = std::make_unique<Program>();
    program->HRMainFrm->show();
    Pump();
    ui.ProcessPending();
  }
  THRMainFrm& W() { return *program->HRMainFrm; }

  // Settings, Language: the language chosen in the settings window, which is then closed.
  void SwitchLanguage(const std::string& language) {
    TFrmSettings& settings = *program->FrmSettings;
    ui.QueueModal([&settings, language](platform::ui::ModalWindow&) {
      settings.FormActivate();
      const auto found = settings.LangFiles->findItems(QString::fromStdString(language), Qt::MatchFixedString);
      EXPECT_EQ(found.size(), 1) << language;
      if (!found.empty()) settings.LangFiles->setCurrentItem(found[0]);
      settings.LangFilesClick();
      return platform::ui::ModalResult::Ok;
    });
    W().Settings1->trigger();
    ASSERT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
  }

  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped{ui};
  // Filters are read by the SQL layer, registered as the program's start does.
  orv::TORVScopedExpressionEngine expressions;
  BuiltHome home;
  ScopedProgramFolder folder{home.Path()};
  ScopedLauncher no_programs{[](const std::vector<std::string>&) { return true; }};
  std::unique_ptr<Program> program;
};

}  // namespace app::test
