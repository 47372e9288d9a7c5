// The updater's box in the main menu, in English and German, and its button
// driving the updater.
// test labels: threads
#include "online/update_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "tools/catalog_gen/catalog_source.h"

namespace qm::update_view_test {
namespace {

namespace fs = std::filesystem;

// An updater of 1.1 at stage with the check's or the download's line; 1.2
// is the release on offer.
Updater updater_at(uint8_t stage, const std::string& message, bool error,
                   UpdateCause cause = UPDATE_CAUSE_NONE) {
  Updater u;
  u.stage = stage;
  u.message = message;
  u.cause = cause;
  u.error = error;
  u.installed.version = "1.1";
  u.release.version = "1.2";
  return u;
}

TEST(UpdateView, SizesRoundUpToKilobytesBelowAMegabyte) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"},
      {2621440, "2.5 MB"}, {uint64_t(4294967296), "4096.0 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(update_size_text(bytes), text) << bytes;
}

TEST(UpdateView, EachStageInEnglishAndGerman) {
  struct Case {
    uint8_t stage;
    std::string message;
    bool message_error;
    uint64_t done, total;
    std::string en, de;  // the text
    std::string en_button, de_button;
    bool error, visible, updated;
    float progress;
    UpdateCause cause = UPDATE_CAUSE_NONE;  // the message's
  };
  const std::string de_check = "QM-UPD-01 Suche nach Updates fehlgeschlagen. Prüfe deine Verbindung und versuche es erneut.";
  const std::string de_install = "QM-UPD-04 Das Update konnte nicht installiert werden. Versuche es erneut.";
  const std::string upd05 = "QM-UPD-05 Quellmar can't change its own files here: install it again from the Quellmar web site";
  const Case cases[] = {
      {UPDATER_OFF, "", false, 0, 0, "", "", "", "", false, false, false, -1.0f},
      {UPDATER_CHECKING, "", false, 0, 0, "Checking for updates...", "Suche nach Updates...", "", "", false, true, false, -1.0f},
      {UPDATER_COMPARING, "", false, 0, 0, "Checking for updates...", "Suche nach Updates...", "", "", false, true, false, -1.0f},
      {UPDATER_UP_TO_DATE, "", false, 0, 0, "", "", "", "", false, false, false, -1.0f},
      // A failed update's result stays an error even when the check is done.
      {UPDATER_UP_TO_DATE, "QM-UPD-04 couldn't put in place a: No space", true, 0, 0,
       "QM-UPD-04 couldn't put in place a: No space", de_install, "", "", true, true, false, -1.0f},
      {UPDATER_READY, "", false, 0, 2621440, "A new version of Quellmar is ready.",
       "Eine neue Version von Quellmar ist bereit.", "Update to 1.2 (2.5 MB)", "Update auf 1.2 (2.5 MB)", false, true,
       false, -1.0f},
      {UPDATER_DOWNLOADING, "", false, 1024, 2048, "Downloading the update: 1 KB of 2 KB",
       "Update wird heruntergeladen: 1 KB von 2 KB", "Cancel", "Abbrechen", false, true, false, 0.5f},
      {UPDATER_DOWNLOADING, "", false, 0, 0, "Downloading the update: 0 KB of 0 KB",
       "Update wird heruntergeladen: 0 KB von 0 KB", "Cancel", "Abbrechen", false, true, false, 1.0f},
      {UPDATER_HANDED_OVER, "", false, 0, 0, "Restarting Quellmar...", "Quellmar wird neu gestartet...", "", "", false,
       true, false, 1.0f},
      {UPDATER_CHECK_FAILED, "QM-UPD-01 the update server answered HTTP 503", true, 0, 0,
       "Can't check for updates: QM-UPD-01 the update server answered HTTP 503",
       "Suche nach Updates nicht möglich: " + de_check, "Try again", "Erneut versuchen", true, true, false, -1.0f,
       UPDATE_CAUSE_CHECK},
      {UPDATER_FAILED, "QM-UPD-02 data/a.bin didn't download: HTTP 500", true, 0, 0,
       "QM-UPD-02 data/a.bin didn't download: HTTP 500",
       "QM-UPD-02 Das Update konnte nicht heruntergeladen werden. Prüfe deine Verbindung und den freien "
       "Speicherplatz und versuche es dann erneut.",
       "Try again", "Erneut versuchen", true, true, false, -1.0f, UPDATE_CAUSE_DOWNLOAD},
      {UPDATER_FAILED, upd05, true, 0, 0, upd05,
       "QM-UPD-05 Quellmar kann hier seine eigenen Dateien nicht ändern: Installiere es neu von der Quellmar-Website",
       "Try again", "Erneut versuchen", true, true, false, -1.0f, UPDATE_CAUSE_NOT_WRITABLE},
      // An interrupted update whose way back isn't done, or whose record
      // can't be read, is said as such in every language.
      {UPDATER_UP_TO_DATE, std::string(UPDATE_UNDO_FAILED_TEXT) + "quellmar: Operation not permitted" +
           UPDATE_UNDO_FAILED_END, true, 0, 0,
       std::string(UPDATE_UNDO_FAILED_TEXT) + "quellmar: Operation not permitted" + UPDATE_UNDO_FAILED_END,
       "QM-UPD-07 Das unterbrochene Update konnte noch nicht rückgängig gemacht werden. Quellmar versucht es beim "
       "nächsten Start erneut.",
       "", "", true, true, false, -1.0f, UPDATE_CAUSE_UNDO_FAILED},
      {UPDATER_UP_TO_DATE, UPDATE_JOURNAL_UNREADABLE_TEXT, true, 0, 0, UPDATE_JOURNAL_UNREADABLE_TEXT,
       "QM-UPD-08 Die Aufzeichnung des unterbrochenen Updates kann nicht gelesen werden. Lade Quellmar erneut "
       "herunter und entpacke es über seinen Ordner.",
       "", "", true, true, false, -1.0f, UPDATE_CAUSE_UNREADABLE},
      // The updater program's own texts carry no code the view knows.
      {UPDATER_FAILED, "boom", true, 0, 0, "boom", de_install, "Try again", "Erneut versuchen", true, true, false, -1.0f},
      {UPDATER_FAILED, "QM-UPD-99 something new", true, 0, 0, "QM-UPD-99 something new", de_install, "Try again",
       "Erneut versuchen", true, true, false, -1.0f},
      // A start anew after a put-back that failed, and a release unpacked
      // over an interrupted update, named with the version that stands.
      {UPDATER_FAILED, std::string(UPDATE_RESTART_FAILED_TEXT) + "Permission denied", true, 0, 0,
       std::string(UPDATE_RESTART_FAILED_TEXT) + "Permission denied",
       "QM-UPD-09 Das Zurücksetzen hat das Programm von Quellmar geändert, es konnte aber nicht neu gestartet werden. "
       "Beende Quellmar und starte es erneut.",
       "Try again", "Erneut versuchen", true, true, false, -1.0f, UPDATE_CAUSE_RESTART_FAILED},
      {UPDATER_UP_TO_DATE, std::string(UPDATE_UNPACKED_TEXT) + "1.1", false, 0, 0,
       std::string(UPDATE_UNPACKED_TEXT) + "1.1",
       "QM-UPD-10 Das unterbrochene Update wurde beendet. Die darüber entpackte Version bleibt:\xC2\xA0"
       "1.1", "", "", false,
       true, false, -1.0f, UPDATE_CAUSE_UNPACKED},
  };
  for (const Case& c : cases) {
    Updater u = updater_at(c.stage, c.message, c.message_error, c.cause);
    u.plan.bytes = c.total;
    u.bytes_done = c.done;
    for (const Localizer loc : {Localizer("en"), Localizer("de")}) {
      const bool en = loc.language == 0;
      SCOPED_TRACE(std::to_string(c.stage) + " " + c.message + (en ? " en" : " de"));
      const UpdateView v = update_view(u, loc);
      EXPECT_EQ(v.stage, c.stage);
      EXPECT_EQ(v.text, en ? c.en : c.de);
      EXPECT_EQ(v.button, en ? c.en_button : c.de_button);
      EXPECT_EQ(v.error, c.error);
      EXPECT_EQ(v.visible, c.visible);
      EXPECT_EQ(v.updated, c.updated);
      EXPECT_FLOAT_EQ(v.progress, c.progress);
    }
  }
}

// The causes this game adds to the codes' own (another copy of Quellmar in
// the way, an update that was interrupted), in each of the twelve
// languages: each is said after its code by a line of its own, never its
// code's generic line nor another cause's, in words that name the cause.
TEST(UpdateView, EachAddedCauseIsItsOwnLineInEveryLanguage) {
  struct Language {
    const char* code;
    const char* copy;         // how its lines name another copy of the game
    const char* interrupted;  // and an interrupted update
  };
  const Language languages[] = {
      {"en", "another copy of Quellmar", "interrupted"}, {"tr", "başka bir kopyası", "yarıda"},
      {"ru", "копия Quellmar", "прерван"},             {"de", "andere Kopie von Quellmar", "unterbrochen"},
      {"fr", "autre copie de Quellmar", "interrompue"},  {"it", "altra copia di Quellmar", "interrott"},
      {"es-ES", "Otra copia de Quellmar", "interrump"},  {"pt-PT", "Outra cópia do Quellmar", "interrompida"},
      {"es-MX", "Otra copia de Quellmar", "interrump"},  {"pl", "kopia Quellmar", "przerwan"},
      {"ro", "altă copie Quellmar", "întrerupt"},        {"pt-BR", "Outra cópia do Quellmar", "interrompida"},
  };
  struct Cause {
    std::string message;
    bool copy;  // else an interrupted update
    UpdateCause cause;
  };
  const Cause causes[] = {
      {std::string(UPDATE_WORK_BUSY_TEXT) + "/home/p/.local/share/quellmar/update/lock" + UPDATE_WORK_BUSY_END, true,
       UPDATE_CAUSE_WORK_BUSY},
      {UPDATE_OTHER_COPY_TEXT, true, UPDATE_CAUSE_OTHER_COPY},
      {UPDATE_OTHERS_STAYED_TEXT, true, UPDATE_CAUSE_OTHERS_STAYED},
      {UPDATE_INTERRUPTED_TEXT, false, UPDATE_CAUSE_INTERRUPTED},
      {UPDATE_ENDED_FIRST_TEXT, false, UPDATE_CAUSE_ENDED_FIRST},
  };
  for (const Language& l : languages) {
    const Localizer loc(l.code);
    std::set<std::string> lines;
    for (const Cause& c : causes) {
      SCOPED_TRACE(std::string(l.code) + ": " + c.message);
      const std::string code = c.message.substr(0, 10);
      const std::string generic =
          update_view(updater_at(UPDATER_FAILED, code + "x", true, UPDATE_CAUSE_INSTALL), loc).text;
      const std::string line = update_view(updater_at(UPDATER_FAILED, c.message, true, c.cause), loc).text;
      EXPECT_EQ(line.substr(0, 10), code);
      if (loc.language == 0) {
        EXPECT_EQ(line, c.message);
      } else {
        EXPECT_NE(line, generic);
      }
      const std::string named = c.copy ? l.copy : l.interrupted;
      EXPECT_NE(line.find(named), std::string::npos) << line;
      EXPECT_TRUE(lines.insert(line).second) << "said as another cause is";
    }
  }
}

// Every cause the updater, the start or the updater program finds is said
// as a player of another language reads it: in Turkish, the very line each
// cause gives (its code, then its own row, the version where it names one);
// in every language the catalogue carries, a line of its own after the same
// code, never another cause's (only the generic failure is said for two),
// as the check's line and as the last update's result alike. It is told by
// the cause alone: the English text beside it here is another cause's, and
// in English it is shown as it is.
TEST(UpdateView, EveryCauseIsSaidAsItselfInEveryLanguage) {
  struct Said {
    UpdateCause cause;
    const char* turkish;  // as a Turkish player reads it, with version 1.1
  };
  const char* const generic = "QM-UPD-04 Güncelleme yüklenemedi. Tekrar dene.";
  const Said causes[] = {
      {UPDATE_CAUSE_NONE, generic},
      {UPDATE_CAUSE_UPDATED, "Güncellendi:\xC2\xA0" "1.1"},
      {UPDATE_CAUSE_CHECK, "QM-UPD-01 Güncellemeler denetlenemedi. Bağlantını kontrol edip tekrar dene."},
      {UPDATE_CAUSE_DOWNLOAD,
       "QM-UPD-02 Güncelleme indirilemedi. Bağlantını ve boş disk alanını kontrol et, sonra tekrar dene."},
      {UPDATE_CAUSE_WORK_BUSY,
       "QM-UPD-02 Quellmar'ın başka bir kopyası güncelleme klasörünü meşgul ediyor. Bitmesini bekle ya da onu kapat, "
       "sonra tekrar dene."},
      {UPDATE_CAUSE_INSTALL, generic},
      {UPDATE_CAUSE_OTHER_COPY, "QM-UPD-04 Quellmar'ın başka bir kopyası bu klasörden çalışıyor. Onu kapat, sonra güncelle."},
      {UPDATE_CAUSE_OTHERS_STAYED,
       "QM-UPD-04 Quellmar'ın başka bir kopyası zamanında kapanmadı, bu yüzden hiçbir şey güncellenmedi. Onu kapat, "
       "sonra tekrar dene."},
      {UPDATE_CAUSE_GAME_STAYED,
       "QM-UPD-04 Quellmar zamanında kapanmadı, bu yüzden hiçbir şey güncellenmedi. Tekrar dene."},
      {UPDATE_CAUSE_INTERRUPTED, "QM-UPD-04 Güncelleme yarıda kaldı. Quellmar eski hâline geri getirildi."},
      {UPDATE_CAUSE_ENDED_FIRST,
       "QM-UPD-04 Önce yarıda kalmış eski bir güncelleme sonlandırıldı, bu yüzden bu güncelleme yüklenmedi. Quellmar "
       "güncellemeyi yeniden arayacak."},
      {UPDATE_CAUSE_BACKUP_TAKEN,
       "QM-UPD-04 Quellmar'ın oluşturmadığı bir klasör ya da dosya, güncellemenin değiştirdiği dosyaları sakladığı "
       "yerde duruyor, bu yüzden hiçbir şey güncellenmedi. Onu başka yere taşı, sonra tekrar dene."},
      {UPDATE_CAUSE_UPDATE_BUSY,
       "QM-UPD-04 Quellmar'ın başka bir kopyası güncellemeyi meşgul etti, bu yüzden hiçbir şey güncellenmedi. "
       "Bitmesini bekle ya da onu kapat, sonra tekrar dene."},
      {UPDATE_CAUSE_NOT_WRITABLE,
       "QM-UPD-05 Quellmar burada kendi dosyalarını değiştiremiyor: Quellmar web sitesinden yeniden yükle"},
      {UPDATE_CAUSE_UNDO_FAILED,
       "QM-UPD-07 Yarıda kalan güncelleme henüz geri alınamadı. Quellmar bir sonraki açılışında yeniden deneyecek."},
      {UPDATE_CAUSE_UNREADABLE,
       "QM-UPD-08 Yarıda kalan güncellemenin kaydı okunamıyor. Quellmar'ı yeniden indir ve klasörünün üzerine aç."},
      {UPDATE_CAUSE_RESTART_FAILED,
       "QM-UPD-09 Geri yükleme Quellmar'ın programını değiştirdi, ancak program yeniden başlatılamadı. Quellmar'dan "
       "çıkıp yeniden başlatın."},
      {UPDATE_CAUSE_UNPACKED,
       "QM-UPD-10 Yarıda kalan güncelleme sonlandırıldı. Üzerine açılan sürüm yerinde kalıyor:\xC2\xA0" "1.1"},
      {UPDATE_CAUSE_LOCK_UNTAKEN,
       "QM-UPD-04 Kurulumun kilidi alınamıyor, bu yüzden Quellmar'ın başka bir kopyası çalışıyor olabilirken hiçbir "
       "şey güncellenmez. Neyin engel olduğunu günlük söyler."},
      {UPDATE_CAUSE_LIST_RESERVED,
       "QM-UPD-01 Bu sürümün dosya listesi Quellmar'ın kendi kullanımına ayırdığı bir dosyayı adlandırıyor, bu yüzden "
       "kurulamaz. Bir sonraki sürümü bekle."},
      {UPDATE_CAUSE_PLAN_UNREADABLE,
       "QM-UPD-04 Güncellemenin değişiklik listesi okunamadı, bu yüzden hiçbir şey güncellenmedi. Tekrar dene."},
      {UPDATE_CAUSE_HAND_OVER,
       "QM-UPD-04 Quellmar güncellemeyi yükleyen programı başlatamadı, bu yüzden hiçbir şey güncellenmedi. Tekrar "
       "dene."},
  };
  for (int cause = 0; cause < UPDATE_CAUSE_COUNT; ++cause) {
    EXPECT_TRUE(std::any_of(std::begin(causes), std::end(causes), [cause](const Said& c) { return c.cause == cause; }))
        << "cause " << cause << " has no line here";
  }
  for (const std::string_view language : CATALOG_SOURCE_CODES) {
    const Localizer loc(language);
    std::map<std::string, UpdateCause> said_for;
    for (const Said& c : causes) {
      SCOPED_TRACE(std::string(language) + ": cause " + update_cause_word(c.cause));
      // Another cause's English text, which a view reading the text would say.
      const std::string english =
          c.cause == UPDATE_CAUSE_INTERRUPTED ? UPDATE_OTHER_COPY_TEXT : UPDATE_INTERRUPTED_TEXT;
      const Updater failed = updater_at(UPDATER_FAILED, english, true, c.cause);
      const std::string line = update_view(failed, loc).text;
      Updater after = updater_at(UPDATER_UP_TO_DATE, "", false);
      after.result = english;
      after.result_cause = c.cause;
      after.result_error = c.cause != UPDATE_CAUSE_UPDATED && c.cause != UPDATE_CAUSE_UNPACKED;
      const UpdateView v = update_view(after, loc);
      EXPECT_EQ(v.result, line);
      EXPECT_EQ(v.updated, c.cause == UPDATE_CAUSE_UPDATED);
      if (loc.language == 0) {
        EXPECT_EQ(line, english);
        continue;
      }
      if (language == "tr") {
        EXPECT_EQ(line, c.turkish);
      }
      const std::string_view code = std::string_view(c.turkish).substr(0, c.turkish[0] == 'Q' ? 10 : 0);
      EXPECT_EQ(line.substr(0, code.size()), code) << line;
      const auto [it, first] = said_for.emplace(line, c.cause);
      const bool both_generic = std::string_view(c.turkish) == generic &&
                                (it->second == UPDATE_CAUSE_NONE || it->second == UPDATE_CAUSE_INSTALL);
      EXPECT_TRUE(first || both_generic) << line << " is said for cause " << update_cause_word(it->second) << " too";
    }
  }
}

// The last update's result is a line of its own beside whatever the stage
// shows, which it leaves as it is: "Updated to" never under the check's
// error prefix nor as an error, a failed update's result as one, in every
// language. A hold that repeats the result says it once.
TEST(UpdateView, TheUpdatesResultStandsBesideEachStage) {
  struct Result {
    std::string text;
    bool error;
    std::string en, de;
    UpdateCause cause;
  };
  const Result results[] = {
      {"Updated to 1.1", false, "Updated to 1.1", "Aktualisiert auf 1.1", UPDATE_CAUSE_UPDATED},
      {"QM-UPD-04 couldn't put in place a: No space", true, "QM-UPD-04 couldn't put in place a: No space",
       "QM-UPD-04 Das Update konnte nicht installiert werden. Versuche es erneut.", UPDATE_CAUSE_INSTALL},
  };
  struct Stage {
    uint8_t stage;
    std::string message;
    bool error;
    UpdateCause cause;
  };
  const Stage stages[] = {
      {UPDATER_CHECKING, "", false, UPDATE_CAUSE_NONE},
      {UPDATER_UP_TO_DATE, "", false, UPDATE_CAUSE_NONE},
      {UPDATER_READY, "", false, UPDATE_CAUSE_NONE},
      {UPDATER_CHECK_FAILED, "QM-UPD-01 the update server answered HTTP 503", true, UPDATE_CAUSE_CHECK},
      {UPDATER_CHECK_FAILED, "QM-UPD-01 cl_update_url \"http://x\" isn't an https:// address", true,
       UPDATE_CAUSE_CHECK},
      {UPDATER_FAILED, "QM-UPD-02 data/a.bin didn't download: HTTP 500", true, UPDATE_CAUSE_DOWNLOAD},
  };
  for (const Result& r : results) {
    for (const Stage& st : stages) {
      Updater u = updater_at(st.stage, st.message, st.error, st.cause);
      for (const Localizer loc : {Localizer("en"), Localizer("de")}) {
        const bool en = loc.language == 0;
        SCOPED_TRACE(r.text + " " + std::to_string(st.stage) + " " + st.message + (en ? " en" : " de"));
        const UpdateView alone = update_view(u, loc);
        u.result = r.text;
        u.result_cause = r.cause;
        u.result_error = r.error;
        const UpdateView v = update_view(u, loc);
        u.result.clear();
        u.result_cause = UPDATE_CAUSE_NONE;
        u.result_error = false;
        EXPECT_EQ(v.result, en ? r.en : r.de);
        EXPECT_EQ(v.result_error, r.error);
        EXPECT_EQ(v.updated, !r.error);
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.text, alone.text);
        EXPECT_EQ(v.error, alone.error);
        EXPECT_EQ(v.button, alone.button);
      }
    }
  }
  Updater held;
  held.stage = UPDATER_FAILED;
  held.message = held.result = std::string(UPDATE_UNDO_FAILED_TEXT) + "its record stands" + UPDATE_UNDO_FAILED_END;
  held.error = held.result_error = true;
  const UpdateView v = update_view(held, Localizer("en"));
  EXPECT_EQ(v.text, held.message);
  EXPECT_TRUE(v.result.empty());
}

TEST(UpdateView, TheButtonDrivesDownloadCancelAndRetry) {
  const fs::path base = fs::temp_directory_path() / ("qm_update_view_" + std::to_string(::getpid()));
  fs::create_directories(base / "root");
  Updater u;
  u.setup.update_url = "http://127.0.0.1:9";
  u.setup.app_root = (base / "root").string();
  u.setup.work_dir = (base / "work").string();
  u.installed.build = 100;
  u.stage = UPDATER_READY;
  u.plan.puts.push_back({"data/a.bin", 10, std::string(128, 'a'), false});
  u.plan.bytes = 10;

  EXPECT_EQ(update_button_code(update_view(u, Localizer())), MENU_UPDATE_DOWNLOAD);
  EXPECT_TRUE(updater_menu_act(u, update_button_code(update_view(u, Localizer()))));
  EXPECT_EQ(u.stage, UPDATER_DOWNLOADING);
  EXPECT_EQ(u.fetches.size(), 1u);
  EXPECT_EQ(update_button_code(update_view(u, Localizer())), MENU_UPDATE_CANCEL);
  EXPECT_TRUE(updater_menu_act(u, update_button_code(update_view(u, Localizer()))));
  EXPECT_EQ(u.stage, UPDATER_READY);
  EXPECT_TRUE(u.fetches.empty());

  u.stage = UPDATER_FAILED;
  EXPECT_EQ(update_button_code(update_view(u, Localizer())), MENU_UPDATE_RETRY);
  EXPECT_TRUE(updater_menu_act(u, update_button_code(update_view(u, Localizer()))));
  EXPECT_EQ(u.stage, UPDATER_CHECKING);
  EXPECT_TRUE(u.check);
  EXPECT_FALSE(updater_menu_act(u, 1));
  fs::remove_all(base);
}

}  // namespace
}  // namespace qm::update_view_test
