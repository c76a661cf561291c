/*
 * Builds a PDF file as a list of numbered indirect objects owned by TMorvex, which are found again
 * through links by their object number. BeginDoc creates the catalog, the information dictionary
 * and the page tree with a first page. AddPage and SetCurrentPageNum keep at most one page open,
 * and closing that page (on switching, deleting or ending) turns its canvas recording into the
 * page's content. Deleting only marks objects, so object numbers and stored indices stay valid.
 * EndDoc finishes the catalog, rebuilds the page tree's Kids from the pages not deleted, fills the
 * information entries and saves to a string or a file, while properties guarded by CheckNotStarted
 * must be set before BeginDoc.
 */
#include "pdfwriter/mrvx_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pdfwriter/mrvx_crypt.h"
#include "pdfwriter/mrvx_wmf.h"
#include "platform/base/cp1252.h"
#include "platform/base/started_program.h"

namespace pdfwriter {
namespace {

// Maps the layout to its catalog name; a value outside the four cases falls back to SinglePage.
const char* PageLayoutName(TMRVXPageLayout v) {
  switch (v) {
    case TMRVXPageLayout::plSinglePage: return "SinglePage";
    case TMRVXPageLayout::plOneColumn: return "OneColumn";
    case TMRVXPageLayout::plTwoColumnLeft: return "TwoColumnLeft";
    case TMRVXPageLayout::plTwoColumnRight: return "TwoColumnRight";
  }
  return "SinglePage";
}

// Maps the mode to its catalog name; a value outside the five cases falls back to UseNone.
const char* PageModeName(TMRVXPageMode v) {
  switch (v) {
    case TMRVXPageMode::pmUseNone: return "UseNone";
    case TMRVXPageMode::pmUseOutlines: return "UseOutlines";
    case TMRVXPageMode::pmUseThumbs: return "UseThumbs";
    case TMRVXPageMode::pmFullScreen: return "FullScreen";
    case TMRVXPageMode::pmUseAttachments: return "UseAttachments";
  }
  return "UseNone";
}

// Writes the whole buffer or throws with the system's reason.
void WriteAll(int fd, const std::string& data, const std::string& name) {
  size_t at = 0;
  // write may take only part of the buffer, so the loop advances by n and retries after an
  // interrupted call (EINTR) instead of failing.
  while (at < data.size()) {
    const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EMRVXError("Cannot write file \"" + name + "\": " + std::strerror(errno));
    }
    at += static_cast<size_t>(n);
  }
}

}  // namespace

std::string DocIDSource(const std::string& FileName, platform::TDateTime Now) {
  // The index (dow + 6) % 7 shifts DayOfWeek's result down by one with wrap-around: 1 gives index
  // 0 (Sun) and 7 gives index 6 (Sat).
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const platform::DateParts p = platform::DecodeDateTime(Now);
  const int dow = platform::DayOfWeek(Now);
  char buf[64];
  // The weekday, the zero-padded day-month-year and the time down to milliseconds follow the
  // CP1252 file name, so one file name started at different milliseconds gives different sources;
  // snprintf truncates rather than overrunning the 64 bytes.
  std::snprintf(buf, sizeof buf, "%s %02d-%02d-%04d %02d:%02d:%02d.%03d", kDays[(dow + 6) % 7], p.day, p.month,
                p.year, p.hour, p.minute, p.second, p.msec);
  return platform::Utf8ToCp1252(FileName) + buf;
}

// Default Launcher used by SaveToFile when AutoLaunch is on; it passes the saved file's path to
// xdg-open.
TMorvex::TLauncher ShellOpenLauncher() {
  return [](const std::string& file) {
    // No viewer: nothing opens, as the shell would do. The opener is collected when it ends,
    // so that it leaves no zombie behind.
    platform::StartedProgram::Start({"xdg-open", file});
  };
}

// ---- construction and properties ----

TMorvex::TMorvex(platform::Clock* clock) : Launcher(ShellOpenLauncher()), FClock(clock ? clock : &platform::GetClock()) {
  // Captured once: WriteInfoEntries writes this same instant as CreationDate and ModDate at
  // BeginDoc and again at EndDoc; a null clock falls back to the platform clock.
  FCreationDate = FClock->Now();
  // Every page's canvas recording becomes content through the metafile translator.
  InstallMetafileTranslator(*this);
}

TMorvex::~TMorvex() = default;

void TMorvex::CheckNotStarted(const char* what) const {
  // Setters that shape the output call this, so they throw once BeginDoc has run; the message
  // names the property.
  if (FDocStarted) throw EMRVXError(std::string("Cannot set ") + what + " value - document in progress.");
}

void TMorvex::CheckNotEnded() const {
  // Guards calls that change pages, so they throw after an EndDoc that completed.
  if (FEnded) throw EMRVXError("The document has already been written.");
}

void TMorvex::SetAutoLaunch(bool Value) {
  CheckNotStarted("AutoLaunch");
  FAutoLaunch = Value;
}

void TMorvex::SetCompressionMethod(TMRVXCompressionMethod Value) {
  CheckNotStarted("Compression");
  FCompression = Value;
}

void TMorvex::SetStandardFontEmulation(bool Value) {
  CheckNotStarted("StandardFontEmulation");
  FStandardFontEmulation = Value;
}

void TMorvex::SetOutputStream(std::string* Stream) {
  CheckNotStarted("OutputStream");
  FOutputStream = Stream;
}

void TMorvex::SetCryptKeyType(TMRVXKeyType Value) {
  FCryptKeyType = Value;
  // Key type k40 selects revision 2; every other key type selects revision 3.
  FRevision = Value == TMRVXKeyType::k40 ? 2 : 3;
}

void TMorvex::SetViewerPreferences(std::set<TMRVXViewerPreference> Value) {
  FViewerPreferences = std::move(Value);
  // EndDoc rewrites the catalog's ViewerPreferences only when this flag is set; otherwise an
  // existing entry in the catalog is left as it is.
  FVPChanged = true;
}

void TMorvex::SetResolution(int Value) {
  FResolutionValue = Value;
  // Scale from points at 72 per inch to the resolution: 144 gives 2.0 and 72 gives 1.0.
  FDocScale = static_cast<Extended>(Value) / 72;
}

void TMorvex::SetReferenceDpi(int Value) {
  // Accepted range is 1 to platform::kMaxMetafileResolution; anything else throws and keeps the
  // old value.
  if (Value < 1 || Value > platform::kMaxMetafileResolution) throw EMRVXError("Invalid reference resolution.");
  FReferenceDpi = Value;
}

// Null while no page is open: before BeginDoc, and after ClosePage or EndDoc.
platform::MetafileCanvas* TMorvex::Canvas() const { return FCurrentPage ? FCurrentPage->GetCanvas() : nullptr; }

// ---- object store ----

TMRVXObject* TMorvex::AddIndirectObject(std::unique_ptr<TMRVXObject> Obj) {
  // Numbers rise by one with generation 0, so when every object comes through here, object n sits
  // at index n - 1, which BeginDoc relies on when it stores FMaxObjNum - 1 as an index.
  ++FMaxObjNum;
  Obj->IsIndirect = true;
  Obj->ID = {FMaxObjNum, 0};
  FIndirectObjects.push_back(std::move(Obj));
  // The document owns the object; the returned pointer stays valid as later objects are added,
  // since the vector moves only the unique_ptr.
  return FIndirectObjects.back().get();
}

TMRVXDictionaryObject* TMorvex::CreateIndirectDictionary() {
  return static_cast<TMRVXDictionaryObject*>(AddIndirectObject(std::make_unique<TMRVXDictionaryObject>(nullptr)));
}

TMRVXStreamObject* TMorvex::CreateIndirectStream() {
  return static_cast<TMRVXStreamObject*>(AddIndirectObject(std::make_unique<TMRVXStreamObject>(nullptr)));
}

int TMorvex::CompareObjectID(const TMRVXObjectNumber& A, const TMRVXObjectNumber& B) {
  // Orders by object number first and by generation second, so {5,1} comes before {6,0}; the
  // result is -1, 0 or 1.
  if (A.ObjectNumber != B.ObjectNumber) return A.ObjectNumber < B.ObjectNumber ? -1 : 1;
  if (A.GenerationNumber != B.GenerationNumber) return A.GenerationNumber < B.GenerationNumber ? -1 : 1;
  return 0;
}

TMRVXObject* TMorvex::GetObjectByLink(const TMRVXLink* LinkObj) const {
  if (!LinkObj) return nullptr;
  // Linear scan over all indirect objects, deleted ones included; a null link or an unknown number
  // gives null.
  for (const auto& obj : FIndirectObjects)
    if (CompareObjectID(obj->ID, LinkObj->Value) == 0) return obj.get();
  return nullptr;
}

TMRVXObject* TMorvex::Resolve(TMRVXObject* Obj) const {
  // Follows one link to its indirect object; anything else, null included, comes back unchanged,
  // and a link with no matching object gives null.
  if (Obj && Obj->ObjectType() == TMRVXObjectType::otLink) return GetObjectByLink(static_cast<TMRVXLink*>(Obj));
  return Obj;
}

TMRVXDictionaryObject* TMorvex::Catalog() const {
  // A negative index means the object has not been set, and the accessor gives null.
  return FRootIndex < 0 ? nullptr : AsDictionary(FIndirectObjects[static_cast<size_t>(FRootIndex)].get());
}
TMRVXDictionaryObject* TMorvex::InfoDictionary() const {
  return FInfoIndex < 0 ? nullptr : AsDictionary(FIndirectObjects[static_cast<size_t>(FInfoIndex)].get());
}
TMRVXDictionaryObject* TMorvex::PagesRoot() const {
  return FPagesIndex < 0 ? nullptr : AsDictionary(FIndirectObjects[static_cast<size_t>(FPagesIndex)].get());
}

// ---- lifecycle ----

// The seven entries of the information dictionary, in their order; written again they keep
// their places.
void TMorvex::WriteInfoEntries(TMRVXDictionaryObject* info, const char* creator) const {
  const std::string created = _DateTimeToPdfDate(FCreationDate);
  info->AddStringValue("CreationDate", created);
  info->AddStringValue("Creator", creator);
  info->AddStringValue("Author", Author);
  info->AddStringValue("Title", Title);
  info->AddStringValue("Keywords", Keywords);
  info->AddStringValue("Subject", Subject);
  info->AddStringValue("ModDate", created);
}

void TMorvex::BeginDoc(bool /*Initial*/) {
  if (FDocStarted) throw EMRVXError("The document has already been started.");
  FDocStarted = true;
  // Taken from the file name and the clock at each start, so two documents with one file name
  // started at different milliseconds get different IDs.
  FDocID = MD5CalcString(DocIDSource(FileName, FClock->Now()));
  // A loaded document keeps its own catalog and page tree and skips the creation below; only the
  // font and image counters are reset.
  if (FIsLoaded) {
    BeginLoadedDoc();
    FCurrentFontIndex = 0;
    FCurrentImageIndex = 0;
    return;
  }

  FPagesCount = 0;
  TMRVXDictionaryObject* catalog = CreateIndirectDictionary();
  // Each index is taken right after its own creation, so objects that EnableEncrypt or later steps
  // create do not shift it; with FMaxObjNum at 0 the catalog becomes object 1 at index 0.
  FRootIndex = FMaxObjNum - 1;
  FRootLink = catalog->ID;
  catalog->AddNameValue("Type", "Catalog");
  if (ActivateProtection) EnableEncrypt();

  TMRVXDictionaryObject* info = CreateIndirectDictionary();
  FInfoIndex = FMaxObjNum - 1;
  FInfoLink = info->ID;
  // Written now with the in-progress creator; EndDoc writes the entries again with the final one.
  WriteInfoEntries(info, kCreatorInProgress);

  TMRVXDictionaryObject* pages = CreateIndirectDictionary();
  FPagesIndex = FMaxObjNum - 1;
  FPageslink = pages->ID;
  catalog->AddLink("Pages", *pages);
  FPageLayout = TMRVXPageLayout::plOneColumn;
  pages->AddNameValue("Type", "Pages");
  pages->AddArray("Kids");
  // The tree starts empty; AddPage below raises Count to 1 and opens the first page.
  pages->AddIntegerValue("Count", 0);
  AddPage();

  FCurrentFontIndex = 0;
  FCurrentImageIndex = 0;
}

int TMorvex::AddPage() {
  CheckNotEnded();
  TMRVXDictionaryObject* pages = PagesRoot();
  // Before BeginDoc no page tree exists, so adding a page throws.
  if (!pages) throw EMRVXError("The document has not been started.");
  ++FPagesCount;
  // Count is updated only when the tree already has the entry; EndDoc sets it again from FPageArr.
  if (pages->FindValue("Count") >= 0) pages->AddIntegerValue("Count", FPagesCount);

  TMRVXDictionaryObject* page = CreateIndirectDictionary();
  page->AddNameValue("Type", "Page");
  page->AddLink("Parent", *pages);
  TMRVXArrayObject* box = page->AddArray("MediaBox");
  // 595 by 842 points is A4, the same size set through psA4 once the page is open.
  for (int v : {0, 0, 595, 842}) box->AddIntegerValue(v);
  TMRVXDictionaryObject* resources = page->AddDictionary("Resources");
  TMRVXArrayObject* procset = resources->AddArray("ProcSet");
  for (const char* n : {"PDF", "Text", "ImageC"}) procset->AddNameValue(n);
  resources->AddDictionary("XObject");
  FParentMB[0] = 0;
  FParentMB[1] = 0;
  FParentMB[2] = 595;
  FParentMB[3] = 842;
  FIsParented = false;

  TMRVXStreamObject* content = CreateIndirectStream();
  page->AddLink("Contents", *content);
  // The content stream starts with Length 0 and empty Filter and DecodeParms arrays.
  content->Dictionary->AddIntegerValue("Length", 0);
  content->Dictionary->AddArray("Filter");
  content->Dictionary->AddArray("DecodeParms");

  FPageArr.push_back({page, page->ID, 0, false});

  // Opening the new page closes the one open before it; the 10-point Arial set next replaces the
  // 16-point font that SetCurrentPageNum sets.
  SetCurrentPageNum(FPagesCount - 1);
  FCurrentPage->SetPageSize(TMRVXPageSize::psA4);
  FCurrentPage->SetFont("Arial", 0, 10, 0, false);
  // Zero-based index of the new page: the AddPage inside BeginDoc returns 0.
  return FPagesCount - 1;
}

void TMorvex::ClosePage() {
  if (!FCurrentPage) return;
  // The page is gone afterwards whether or not its content could be written.
  std::unique_ptr<TMRVXPage> page = std::move(FCurrentPage);
  // Cleared before the page's own ClosePage runs, so an exception there still leaves no page open.
  FCurrentPageNum = -1;
  page->ClosePage();
}

void TMorvex::SetCurrentPageNum(int Value) {
  CheckNotEnded();
  if (FIsEncrypted) return;  // an encrypted file loads without pages
  // Asking for the page already open does nothing, so its canvas and settings are kept.
  if (FCurrentPage && Value == FCurrentPageNum) return;
  if (Value < 0 || Value >= FPagesCount) throw EMRVXError("Invalid page number.");
  // The previous page is closed before the new one is built, so only one TMRVXPage exists at a
  // time.
  ClosePage();
  auto page = std::make_unique<TMRVXPage>(this, FPageArr[static_cast<size_t>(Value)].PageObj);
  page->ConvertPageObject();
  FCurrentPage = std::move(page);
  FCurrentPageNum = Value;
  // Every page opened starts with colour 0, 16-point Arial and fill rendering, whatever it had
  // when it was last closed.
  FCurrentPage->SetRGBColor(0);
  FCurrentPage->SetFont("Arial", 0, 16, 0, false);
  FCurrentPage->SetTextRenderingMode(TPDFTextRenderingMode::trFill);
}

bool TMorvex::UsedByOtherPage(const TMRVXObjectNumber& id, const TMRVXDictionaryObject* page) const {
  for (const TMRVXDictArrItem& item : FPageArr) {
    // Deleted pages and the page being deleted do not count, so an image shared only with deleted
    // pages is deleted too.
    if (item.PageObj == page || item.PageObj->IsDeleted) continue;
    TMRVXDictionaryObject* res = AsDictionary(Resolve(item.PageObj->GetValue("Resources")));
    TMRVXDictionaryObject* xobjects = res ? AsDictionary(Resolve(res->GetValue("XObject"))) : nullptr;
    if (!xobjects) continue;
    for (const TMRVXDictionaryItem& x : xobjects->Items) {
      // Only XObjects held through a link can match; a direct XObject entry never does.
      if (x.Value->ObjectType() == TMRVXObjectType::otLink &&
          CompareObjectID(static_cast<const TMRVXLink*>(x.Value.get())->Value, id) == 0)
        return true;
    }
  }
  return false;
}

void TMorvex::DeletePage(int PageIndex) {
  CheckNotEnded();
  if (PageIndex < 0 || PageIndex >= FPagesCount) throw EMRVXError("Invalid page number");
  // Remembered before ClosePage sets FCurrentPageNum to -1.
  const int was_current = FCurrentPageNum;
  ClosePage();
  --FPagesCount;

  TMRVXDictionaryObject* page = FPageArr[static_cast<size_t>(PageIndex)].PageObj;
  // Non-recursive, so only the page dictionary is marked and its Resources, Contents and Annots
  // are handled below; marking it first also stops the recursive deletion of annotations when it
  // reaches the page again.
  DeleteObj(page, false);
  if (TMRVXDictionaryObject* res = AsDictionary(Resolve(page->GetValue("Resources")))) {
    if (TMRVXDictionaryObject* xobjects = AsDictionary(Resolve(res->GetValue("XObject")))) {
      for (const TMRVXDictionaryItem& x : xobjects->Items) {
        // An image that another page shows stays: deleting it would leave that page
        // referring to an object that is not written.
        if (x.Value->ObjectType() == TMRVXObjectType::otLink &&
            UsedByOtherPage(static_cast<const TMRVXLink*>(x.Value.get())->Value, page))
          continue;
        DeleteObj(x.Value.get(), false);
      }
    }
  }
  // When Contents is a link, the stream it names is marked deleted; a direct value is marked
  // itself.
  DeleteObj(page->GetValue("Contents"), false);
  if (TMRVXArrayObject* annots = AsArray(Resolve(page->GetValue("Annots")))) {
    // Annotations go recursively, taking the indirect objects they link to, but never through
    // Parent and never into the page, which is already marked.
    for (const auto& a : annots->Items) DeleteObj(a.get(), true);
  }
  // Later pages move down by one index, in step with the lowered FPagesCount.
  FPageArr.erase(FPageArr.begin() + PageIndex);

  // The page number that was current stays current (after deleting a page before it, that
  // number names the next page); when the current page itself was deleted, the page before
  // it takes its place. A number beyond the new last page becomes the last page, so that
  // the deletion never ends in an error once it is done.
  int next = was_current;
  // Example: with pages 0 to 2 and page 2 open, deleting page 0 leaves two pages and 2 is beyond
  // the last, so page 1 (the old page 2) opens; deleting page 2 itself also opens page 1.
  if (was_current < 0 || was_current == PageIndex) next = PageIndex > 0 ? PageIndex - 1 : 0;
  else if (was_current >= FPagesCount) next = FPagesCount - 1;
  FCurrentPageNum = -1;
  SetCurrentPageNum(next);
}

void TMorvex::DeleteObj(TMRVXObject* InObj, bool Recursive) {
  if (!InObj) return;
  switch (InObj->ObjectType()) {
    case TMRVXObjectType::otDictionary: {
      // An object already deleted is not visited again: annotations name their page, and
      // following that back would never end.
      if (InObj->IsDeleted && Recursive) return;
      InObj->IsDeleted = true;
      // Without Recursive only this dictionary is marked; nothing it holds is visited.
      if (!Recursive) return;
      for (const TMRVXDictionaryItem& item : static_cast<TMRVXDictionaryObject*>(InObj)->Items) {
        // Parent is never followed, so a recursive deletion never climbs back to the parent node.
        if (item.Key == "Parent") continue;
        // Only indirect values and links are followed; direct nested values are left unmarked.
        if (item.Value->IsIndirect || item.Value->ObjectType() == TMRVXObjectType::otLink)
          DeleteObj(item.Value.get(), true);
      }
      return;
    }
    case TMRVXObjectType::otLink: {
      TMRVXObject* target = GetObjectByLink(static_cast<TMRVXLink*>(InObj));
      if (!target) return;
      // The link itself is not marked: the mark goes on the object it names, and a link with no
      // target does nothing.
      if (Recursive) DeleteObj(target, true);
      else target->IsDeleted = true;
      return;
    }
    default:
      // Arrays, streams and other values are marked only; their elements are not visited.
      InObj->IsDeleted = true;
      return;
  }
}

void TMorvex::EndDoc() {
  if (FEnded) throw EMRVXError("The document has already been written.");
  if (!FDocStarted) throw EMRVXError("The document has not been started.");
  // Nothing of an encrypted file was read: writing it would make an empty, broken file.
  if (FIsEncrypted) throw EMRVXError("The loaded document is encrypted and cannot be written.");

  TMRVXDictionaryObject* catalog = Catalog();
  catalog->DeleteValue("PageLayout");
  catalog->AddNameValue("PageLayout", PageLayoutName(FPageLayout));
  catalog->DeleteValue("PageMode");
  catalog->AddNameValue("PageMode", PageModeName(PageMode));
  // Only the preferences in the set become entries, each true, written in the fixed order of the
  // table below.
  if (FVPChanged) {
    catalog->DeleteValue("ViewerPreferences");
    TMRVXDictionaryObject* vp = catalog->AddDictionary("ViewerPreferences");
    const std::pair<TMRVXViewerPreference, const char*> names[] = {
        {TMRVXViewerPreference::vpHideToolbar, "HideToolbar"},
        {TMRVXViewerPreference::vpHideMenubar, "HideMenubar"},
        {TMRVXViewerPreference::vpHideWindowUI, "HideWindowUI"},
        {TMRVXViewerPreference::vpFitWindow, "FitWindow"},
        {TMRVXViewerPreference::vpCenterWindow, "CenterWindow"}};
    for (const auto& [pref, name] : names)
      if (FViewerPreferences.count(pref)) vp->AddBooleanValue(name, true);
  }
  // An additional-actions dictionary is added when the catalog has none, before the scripts are
  // written.
  if (!AsDictionary(Resolve(catalog->GetValue("AA")))) catalog->AddDictionary("AA");
  WriteScripts(catalog);
  WriteOutlines(catalog);

  // Closing the open page writes its content before the page tree is rebuilt and the file saved.
  ClosePage();

  TMRVXDictionaryObject* pages = PagesRoot();
  TMRVXArrayObject* kids = pages ? AsArray(Resolve(pages->GetValue("Kids"))) : nullptr;
  if (!kids) throw EMRVXError("Invalid pages object.");
  // Kids is rebuilt from FPageArr, leaving out pages marked deleted.
  kids->Clear();
  for (const TMRVXDictArrItem& item : FPageArr)
    if (!item.PageObj->IsDeleted) kids->AddLink(*item.PageObj);
  // A page tree without Count is refused rather than given one.
  if (pages->FindValue("Count") < 0) throw EMRVXError("Invalid pages object.");
  pages->AddIntegerValue("Count", static_cast<int64_t>(FPageArr.size()));

  TMRVXDictionaryObject* info = InfoDictionary();
  WriteInfoEntries(info, kCreator);

  // A string set through SetOutputStream takes the whole file and FileName is not used; otherwise
  // FileName must be set.
  if (FOutputStream) {
    SaveToStream(*FOutputStream);
  } else {
    if (FileName.empty()) throw EMRVXError("Invalid filename.");
    SaveToFile(FileName);
  }
  // Set only after the save succeeded, so when saving throws the document is not marked as ended.
  FEnded = true;
}

void TMorvex::SaveToFile(const std::string& AFileName) {
  std::string data;
  // The whole file is built in memory first, so nothing touches the disk if building it throws.
  SaveToStream(data);

  // Written beside the target and renamed over it, so that a failed write never leaves a
  // truncated file under the report's name.
  static std::atomic<unsigned> counter{0};
  // The process ID and a per-process counter, e.g. report.pdf.~4711-0 then report.pdf.~4711-1,
  // keep concurrent saves apart; O_EXCL refuses a name that already exists instead of writing into
  // it.
  const std::string tmp = AFileName + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw EMRVXError("Cannot create file \"" + AFileName + "\": " + std::strerror(errno));
  try {
    WriteAll(fd, data, AFileName);
    // fsync before the rename makes the data reach the disk before the file takes the report's
    // name.
    if (::fsync(fd) != 0) throw EMRVXError("Cannot write file \"" + AFileName + "\": " + std::strerror(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // close can report a delayed write error, so its failure counts as a failed write and the
  // temporary file is removed.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw EMRVXError("Cannot write file \"" + AFileName + "\": " + std::strerror(err));
  }
  // The temporary file lies beside the target, so rename replaces the target in one step.
  if (::rename(tmp.c_str(), AFileName.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw EMRVXError("Cannot create file \"" + AFileName + "\": " + std::strerror(err));
  }
  // The viewer is started only once the final file is in place, and only when AutoLaunch is on and
  // a launcher is set.
  if (FAutoLaunch && Launcher) Launcher(AFileName);
}

}  // namespace pdfwriter
