// The vault program's panes with many files, under a display (run it under xvfb-run without one):
// opening a folder of 10,000 files into the Details view (the vault's listing, the pane's rows,
// the first drawing of the rows on the screen), the listing alone beside it, a click on a
// column's header that sorts the rows, scrolling a page down, and the switch into the drawn modes
// List and Large icons (the table shown again between repetitions); and a host tree of 10,000
// small files added as long work, through the program's runner of it (its worker thread and
// progress dialog) and, as the floor, on the spot. Wall time; the vault is a sealed one, unlocked
// before the timing starts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include "app/flows/pane_rows.h"
#include "app/flows/tree_work.h"
#include "app/windows/command_ids.h"
#include "app/windows/main_frame.h"
#include "app/windows/pane_list.h"
#include "app/windows/progress_dialog.h"
#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "app/windows/vault_view.h"
#include "sealed/sealed_vault.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

// The program's main window with its two panes and a sealed vault of kFiles small files in its
// root, open and unlocked; made once for all benchmarks.
struct Program {
  std::string dir;
  wxDocManager* manager = nullptr;
  CMainFrame* frame = nullptr;
  COvtVauldDoc* doc = nullptr;

  Program() {
    char pattern[] = "/tmp/tessarel-view-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    // The unlock is not timed: the cheapest key stretching will do.
    sealed::Options o;
    o.opsLimit = o.minOps = 2;
    o.memLimit = o.minMem = 16384;
    sealed::SetDefaultOptionsForTests(o);
    std::string puk;
    vault::Status status;
    std::unique_ptr<vault::Vault> v = vault::CreateVaultFile(
        vault::Format::kSealed, dir + "/many.vlt", "bench", false, puk, status);
    if (!v) std::abort();
    const std::string data(512, 'd');
    const vault::Source source = [&data](std::int64_t offset, std::uint8_t* out, std::size_t n) {
      std::copy_n(data.data() + offset, n, out);
      return true;
    };
    const char* types[] = {".txt", ".png", ".pdf", ".odt", ".jpg", ""};
    if (!v->BeginBatch().ok()) std::abort();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "file " + std::to_string(i) + types[i % 6];
      if (!v->Add("/" + name, static_cast<std::int64_t>(data.size()) - i % 100, source,
                  1700000000 + i * 60, {}).ok()) {
        std::abort();
      }
    }
    if (!v->EndBatch().ok()) std::abort();

    COvtVauldApp& app = GetVaultApp();
    manager = app.CreateDocumentManager();
    frame = new CMainFrame(manager, "Tesarel", wxSize(900, 700));
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    auto* docTemplate = static_cast<wxDocTemplate*>(manager->GetTemplates().GetFirst()->GetData());
    doc = wxDynamicCast(docTemplate->CreateDocument(wxString(), wxDOC_SILENT), COvtVauldDoc);
    doc->openVault = std::move(v);
    app.vaultOpen = true;
    Idle();
  }

  static void Idle() {
    for (int i = 0; i < 3; ++i) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->ProcessIdle();
    }
  }

  COvtVauldView* Right() const { return frame->PaneView(CMainFrame::kRightPane); }
  PaneListCtrl* List() const { return frame->PaneList(CMainFrame::kRightPane); }
};

Program& TheProgram() {
  static Program* program = new Program;
  return *program;
}

// The full listing of the right pane in Details, drawn: what the user waits for after the
// unlock.
void BM_OpenFolderIntoDetails(benchmark::State& state) {
  Program& p = TheProgram();
  for (auto _ : state) {
    p.Right()->OnInitialUpdate();
    p.List()->Refresh();
    p.List()->Update();
  }
  if (p.List()->GetItemCount() != kFiles) state.SkipWithError("the pane does not list every file");
  state.counters["rows"] = p.List()->GetItemCount();
}
BENCHMARK(BM_OpenFolderIntoDetails)->Unit(benchmark::kMillisecond)->UseRealTime();

// The vault's listing of that folder alone: the part of the opening the pane does not own.
void BM_ListFolderOnly(benchmark::State& state) {
  Program& p = TheProgram();
  std::vector<vault::Entry> entries;
  for (auto _ : state) {
    if (!p.doc->openVault->List("/", entries).ok()) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_ListFolderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on the Size header sorts the 10,000 rows (and a second one turns the order), drawn.
void BM_SortBySizeInDetails(benchmark::State& state) {
  Program& p = TheProgram();
  p.Right()->OnInitialUpdate();
  for (auto _ : state) {
    wxListEvent click(wxEVT_LIST_COL_CLICK, p.List()->GetId());
    click.SetEventObject(p.List());
    click.m_col = 2;
    p.List()->GetEventHandler()->ProcessEvent(click);
    p.List()->Update();
  }
}
BENCHMARK(BM_SortBySizeInDetails)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page down in Details, drawn: what each step of scrolling costs.
void BM_ScrollPageInDetails(benchmark::State& state) {
  Program& p = TheProgram();
  p.Right()->OnInitialUpdate();
  PaneListCtrl* list = p.List();
  const long page = std::max(1, list->GetCountPerPage());
  long top = 0;
  for (auto _ : state) {
    top = (top + page) % (kFiles - page);
    list->EnsureVisible(top + page - 1);
    list->Update();
  }
}
BENCHMARK(BM_ScrollPageInDetails)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The drawn modes: switching the 10,000 rows into List or Large icons and drawing them (the
// grid is laid out by row number; only the cells on the screen are measured and drawn).
void BM_ShowInDrawnMode(benchmark::State& state) {
  Program& p = TheProgram();
  p.Right()->OnInitialUpdate();
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int command : {mode, static_cast<int>(cmd::kViewTable)}) {
      wxCommandEvent event(wxEVT_MENU, command);
      event.SetEventObject(p.frame);
      p.Right()->ProcessEvent(event);
      if (command == mode) p.List()->IconWindow()->Update();
    }
  }
  state.SetLabel(mode == cmd::kViewList ? "List" : "Large icons");
}
BENCHMARK(BM_ShowInDrawnMode)
    ->Arg(cmd::kViewList)
    ->Arg(cmd::kViewLargeIcons)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A host tree of 100 folders of 100 files of 1 KiB, added as the vault folder "/Tree" by the work
// of the vault program (ThreadedWork: a worker thread, the windows drawn, the progress dialog
// after half a second) or at once on the calling thread (DirectWork: what the vault itself
// takes). The vault folder is deleted again between the iterations, untimed.
void BM_AddTreeOfSmallFiles(benchmark::State& state) {
  constexpr int kFolders = 100, kPerFolder = 100;
  Program& p = TheProgram();
  const std::string host = p.dir + "/small tree";
  if (!fs::exists(host)) {
    const std::string data(1024, 's');
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = host + "/folder " + std::to_string(f);
      fs::create_directories(folder);
      for (int i = 0; i < kPerFolder; ++i) {
        std::FILE* out = std::fopen((folder + "/file " + std::to_string(i)).c_str(), "wb");
        if (out == nullptr) std::abort();
        std::fwrite(data.data(), 1, data.size(), out);
        std::fclose(out);
      }
    }
  }
  const bool threaded = state.range(0) != 0;
  vault::Vault& v = *p.doc->openVault;
  for (auto _ : state) {
    ThreadedWork programWork(p.frame);
    DirectWork directWork;
    LongWork& work = threaded ? static_cast<LongWork&>(programWork) : directWork;
    const TreeOutcome outcome = AddHostTree(v, host, "/Tree", work);
    state.PauseTiming();
    if (!outcome.status.ok() || outcome.files != kFolders * kPerFolder) {
      state.SkipWithError("the tree was not added whole");
    }
    if (!v.Delete("/Tree", true).ok()) state.SkipWithError("the tree could not be deleted");
    Program::Idle();
    state.ResumeTiming();
  }
  // Seconds per file.
  state.counters["per_file"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFolders * kPerFolder,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(threaded ? "program's work" : "on the spot");
}
BENCHMARK(BM_AddTreeOfSmallFiles)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new COvtVauldApp);
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 77;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Program& p = TheProgram();
  p.manager->CloseDocuments(true);
  p.frame->Destroy();
  fs::remove_all(p.dir);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return 0;
}
