/*
 * Sends requests for lines and stores through the API and checks the answers, the saved rows, the
 * exported workbooks and the operation log. Table-driven cases go through checkWrites, where an id
 * of 0 goes with the create cases and a real id with the edits. The other tests build their own
 * rows with createStore and createLine, then follow them through listing, scoping, export and
 * deletion. Steps inside a test depend on each other: later cases reuse numbers that earlier ones
 * saved, so their order matters.
 */
#include <atomic>
#include <thread>

#include "api/register_test.h"
#include "support/pinned_clock.h"

namespace tv::test {
namespace {

// Adds two shortcuts that create a row through the API itself, so the rows these tests use have
// passed the same checks and defaults as a client's.
class LinesStoresTest : public RegisterTest {
 protected:
  // Returns the id from the answer. A refused creation is recorded as a failure without ending the
  // test and gives 0, so later steps in the test may then fail as a consequence.
  int64_t createStore(const json& body) {
    Answer a = send("POST", "/api/stores", body);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return a.status == 200 ? a.body["data"]["id"].get<int64_t>() : 0;
  }
  // The name is built from the number: "EXP" becomes "EXP线", which the list, export and log tests
  // expect. The id is looked up by number in the table, so the number must be passed exactly as it
  // is stored, without outer blanks.
  int64_t createLine(const std::string& no, int64_t sequence = 0) {
    Answer a = send("POST", "/api/lines", json{{"line_no", no}, {"name", no + "线"}, {"sequence", sequence}});
    EXPECT_EQ(a.status, 200) << a.raw.body;
    return scalar("SELECT id FROM line WHERE line_no=?", {no});
  }
};

TEST_F(LinesStoresTest, LineCreateAndEditCases) {
  const std::string need = "请填写线路编号和名称";
  const std::string bad = "提交的数据格式不正确";
  // The cases build on each other: the last one sends "L-01 ", which clashes only because the
  // first case saved " L-01 " as "L-01". The area is kept as sent, blank included, while number
  // and name are trimmed. A wrongly typed field is reported ahead of a missing one, as the case
  // with both an empty name and a numeric status shows.
  checkWrites(
      "/api/lines", "line", 0,
      {
          {"trims number and name, fills area and status",
           {{"line_no", " L-01 "}, {"name", " 东线 "}, {"mileage", 12.5}, {"sequence", 3}},
           200,
           "",
           {{"line_no", "L-01"},
            {"name", "东线"},
            {"area_type", "城区"},
            {"status", "正常"},
            {"mileage", 12.5},
            {"sequence", 3},
            {"is_deleted", 0}}},
          {"other fields as sent",
           {{"line_no", "L-02"}, {"name", "西线"}, {"area_type", " 县域"}, {"status", "停用"}},
           200,
           "",
           {{"area_type", " 县域"}, {"status", "停用"}}},
          {"not an object", "[1]", 400, bad, nullptr},
          {"text for a number", {{"line_no", "L-03"}, {"name", "南线"}, {"mileage", "12"}}, 400, bad, nullptr},
          {"fraction for an integer", {{"line_no", "L-03"}, {"name", "南线"}, {"sequence", 1.5}}, 400, bad, nullptr},
          {"binding comes before the required fields", {{"name", ""}, {"status", 1}}, 400, bad, nullptr},
          {"blank name", {{"line_no", "L-03"}, {"name", "   "}}, 400, need, nullptr},
          {"no number", {{"name", "南线"}}, 400, need, nullptr},
          {"duplicate number after trimming",
           {{"line_no", "L-01 "}, {"name", "又一东线"}},
           400,
           "保存失败，线路编号可能已存在",
           nullptr},
      });
  // Must be read before the edits below, since the first of them renames this line to L-01A.
  const int64_t id = scalar("SELECT id FROM line WHERE line_no='L-01'");
  // An edit replaces the whole row: mileage 12.5 and sequence 3 from the creation fall back to 0
  // because the request leaves them out. L-02 is taken by the second creation above.
  checkWrites(
      "/api/lines", "line", id,
      {
          {"edit writes every field, defaults again",
           {{"line_no", "L-01A"}, {"name", "东线改"}},
           200,
           "",
           {{"line_no", "L-01A"}, {"name", "东线改"}, {"area_type", "城区"}, {"mileage", 0.0}, {"sequence", 0}}},
          {"edit to another line's number",
           {{"line_no", "L-02"}, {"name", "东线改"}},
           400,
           "保存失败，线路编号可能已存在",
           nullptr},
          {"edit without name", {{"line_no", "L-01A"}}, 400, need, nullptr},
      });
  // Number and name are both filled, so the 404 can come only from the absent row and not from the
  // field checks.
  checkWrites("/api/lines", "line", 9999,
              {{"edit of a missing line", {{"line_no", "X"}, {"name", "X"}}, 404, "线路不存在", nullptr}});
}

TEST_F(LinesStoresTest, StoreCreateAndEditCases) {
  const std::string bad = "提交的数据格式不正确";
  // With the clock held still, the db::Now() evaluated while the case table is built equals the
  // created_at written later by the request.
  db::SetClock([] { return localTime(2026, 6, 15, 12, 0); });
  // Asks for the number that the first case should receive. Nothing may insert a store between
  // this call and that case, or the prediction may no longer hold.
  const std::string generated = nextNo("MD", "store", "store_no");
  // The contact keeps its blanks while name and number lose theirs. A line id is only required to
  // be given and not 0: 999 is accepted although no such line exists. The name is checked before
  // the line, so a request failing on both reports the name.
  checkWrites("/api/stores", "store", 0,
              {
                  {"blank number is drawn, defaults filled",
                   {{"store_no", "   "}, {"name", " 城东店 "}, {"line_id", 1}, {"contact", " 王 "}, {"avg_qty", 40}},
                   200,
                   "",
                   {{"store_no", generated},
                    {"name", "城东店"},
                    {"type", "直营"},
                    {"window_start", "08:00"},
                    {"window_end", "10:00"},
                    {"status", "正常"},
                    {"contact", " 王 "},
                    {"avg_qty", 40},
                    {"line_id", 1},
                    {"created_at", db::Now()}}},
                  {"given number trimmed, line that does not exist accepted",
                   {{"store_no", " S-9 "},
                    {"name", "城西店"},
                    {"line_id", 999},
                    {"type", "加盟"},
                    {"window_start", "07:30"},
                    {"status", "停用"}},
                   200,
                   "",
                   {{"store_no", "S-9"},
                    {"line_id", 999},
                    {"type", "加盟"},
                    {"window_start", "07:30"},
                    {"window_end", "10:00"},
                    {"status", "停用"}}},
                  {"number for a text", {{"name", "城南店"}, {"line_id", 1}, {"phone", 138}}, 400, bad, nullptr},
                  {"text for the line", {{"name", "城南店"}, {"line_id", "1"}}, 400, bad, nullptr},
                  {"blank name before missing line", {{"name", "  "}, {"line_id", 0}}, 400, "请填写门店名称", nullptr},
                  {"line 0 with everything else filled",
                   {{"store_no", "S-10"}, {"name", "城南店"}, {"line_id", 0}, {"contact", "李"}},
                   400,
                   "请选择所属线路",
                   nullptr},
                  {"duplicate number",
                   {{"store_no", "S-9"}, {"name", "又一店"}, {"line_id", 1}},
                   400,
                   "保存失败，门店编号可能已存在",
                   nullptr},
              });
  // S-9 was created with type 加盟 and status 停用, which lets the edit below show both going back to
  // their defaults.
  const int64_t id = scalar("SELECT id FROM store WHERE store_no='S-9'");
  // Unlike a creation, an edit stores a blank number as it is. That leaves this store with an
  // empty number and makes S-9 free again, which the last edit in this test relies on.
  checkWrites("/api/stores", "store", id,
              {
                  {"edit writes a blank number blank, no number is drawn",
                   {{"store_no", " "}, {"name", "城西店"}, {"line_id", 2}},
                   200,
                   "",
                   {{"store_no", ""}, {"line_id", 2}, {"type", "直营"}, {"status", "正常"}, {"contact", ""}}},
                  {"edit without line", {{"name", "城西店"}}, 400, "请选择所属线路", nullptr},
              });
  // The body is valid on its own, so the answer depends on the id alone.
  checkWrites("/api/stores", "store", 9999,
              {{"edit of a missing store", {{"name", "X"}, {"line_id", 1}}, 404, "门店不存在", nullptr}});

  // The two answers differ in type: a creation returns the new id as a JSON number, an edit
  // returns the id from the path as a string. Clients may depend on either, so both forms are
  // pinned.
  Answer created = send("POST", "/api/stores", json{{"name", "第三店"}, {"line_id", 1}});
  EXPECT_TRUE(created.body["data"]["id"].is_number_integer());
  Answer edited =
      send("PUT", "/api/stores/" + std::to_string(id), json{{"store_no", "S-9"}, {"name", "城西店"}, {"line_id", 1}});
  EXPECT_EQ(edited.body["data"]["id"], std::to_string(id));
}

// Arrival punctuality reads the window bounds as times of day, so nothing else is saved.
TEST_F(LinesStoresTest, StoreReceivingWindowBoundsAreTimesOfDay) {
  const std::string refused = "收货时段格式不正确";
  // Leaves the store number out so that one is drawn for each case; a fixed number would make the
  // second creation fail as a duplicate instead of testing the window.
  auto store = [](const json& start, const json& end) {
    return json{{"name", "时段店"}, {"line_id", 1}, {"window_start", start}, {"window_end", end}};
  };
  // The columns expected in the saved row, which differ from the sent bounds where blanks are
  // trimmed or defaults are filled in.
  auto saved = [](const std::string& start, const std::string& end) {
    return json{{"window_start", start}, {"window_end", end}};
  };
  // The start may be later than the end, as in 22:00 to 06:00, so the bounds are checked one by
  // one and not against each other. Trimming happens before the format check, and a bound that is
  // empty after it takes its default. The format is strict: two digits, an ASCII colon, two
  // digits, from 00:00 to 23:59.
  checkWrites("/api/stores", "store", 0,
              {
                  {"the whole day", store("00:00", "23:59"), 200, "", saved("00:00", "23:59")},
                  {"over midnight", store("22:00", "06:00"), 200, "", saved("22:00", "06:00")},
                  {"trimmed", store(" 07:30 ", "09:00 "), 200, "", saved("07:30", "09:00")},
                  {"empty bounds take the defaults", store("", " "), 200, "", saved("08:00", "10:00")},
                  {"hour past the day", store("24:00", "10:00"), 400, refused, nullptr},
                  {"minute past the hour", store("08:00", "10:60"), 400, refused, nullptr},
                  {"not a time", store("25:99", "abc"), 400, refused, nullptr},
                  {"one-digit hour", store("8:00", "10:00"), 400, refused, nullptr},
                  {"seconds", store("08:00:00", "10:00"), 400, refused, nullptr},
                  {"full-width colon", store("08：00", "10:00"), 400, refused, nullptr},
              });
  // The newest row comes from the last accepted case, the one with empty bounds, because the
  // refused ones after it insert nothing.
  const int64_t id = scalar("SELECT id FROM store ORDER BY id DESC LIMIT 1");
  checkWrites("/api/stores", "store", id, {{"an edit is checked too", store("08:00", "9:5"), 400, refused, nullptr}});
}

// Numbers stay taken by deleted rows, and the check is the unique column itself.
TEST_F(LinesStoresTest, DeletedNumbersStayTaken) {
  const int64_t store = createStore({{"store_no", "DUP-1"}, {"name", "甲店"}, {"line_id", 1}});
  // Asserted, because if the deletion failed the refusal below would come from a live row and
  // prove nothing about deleted ones.
  ASSERT_EQ(send("DELETE", "/api/stores/" + std::to_string(store), nullptr).status, 200);
  Answer again = send("POST", "/api/stores", json{{"store_no", "DUP-1"}, {"name", "乙店"}, {"line_id", 1}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["message"], "保存失败，门店编号可能已存在");

  // The same for lines. This one has no stores, so nothing blocks its deletion.
  const int64_t line = createLine("DUP-L");
  ASSERT_EQ(send("DELETE", "/api/lines/" + std::to_string(line), nullptr).status, 200);
  Answer lineAgain = send("POST", "/api/lines", json{{"line_no", "DUP-L"}, {"name", "新线"}});
  EXPECT_EQ(lineAgain.status, 400);
  EXPECT_EQ(lineAgain.body["message"], "保存失败，线路编号可能已存在");
}

// Drawing the number and inserting the row share one transaction, so creations
// running at the same moment never draw the same number.
TEST_F(LinesStoresTest, ConcurrentCreationsDrawDistinctNumbers) {
  // Six threads with five creations each give 30 stores, and both checks at the end compare with
  // that product.
  constexpr int kThreads = 6, kEach = 5;
  std::vector<std::thread> threads;
  // Increased from all the threads at once, hence atomic.
  std::atomic<int> saved{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // No store_no is sent, so the server has to draw one for each request. The thread and loop
        // index keep the names apart, for example 并发店2-4.
        json body = {{"name", "并发店" + std::to_string(t) + "-" + std::to_string(i)}, {"line_id", 1}};
        if (call("POST", "/api/stores", body, admin_).status == 200) ++saved;
      }
    });
  }
  // All threads must have ended before the counter and the table are read, or creations still
  // running would be missed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(saved.load(), kThreads * kEach);
  // The shared name prefix keeps stores from elsewhere out of the count. If two creations had
  // received the same number, the distinct count would fall below 30.
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT store_no) FROM store WHERE name LIKE '并发店%'"), kThreads * kEach);
}

// A line can be deleted once no undeleted store refers to it. The store's status plays no part.
TEST_F(LinesStoresTest, LineDeleteBlockedByLiveStoresOnly) {
  const int64_t line = createLine("BLK");
  const std::string target = "/api/lines/" + std::to_string(line);
  const int64_t store = createStore({{"name", "挡路店"}, {"line_id", line}});
  // Switches the store to 停用 first, to show that a disabled store still blocks the line and only a
  // deleted one lets it go.
  ASSERT_EQ(send("PUT", "/api/stores/" + std::to_string(store),
                 json{{"name", "挡路店"}, {"line_id", line}, {"status", "停用"}})
                .status,
            200);

  Answer blocked = send("DELETE", target, nullptr);
  EXPECT_EQ(blocked.status, 400);
  EXPECT_EQ(blocked.body["message"], "该线路下仍有门店，无法删除");
  // The refusal must leave the line untouched, not merely answer with an error.
  EXPECT_EQ(scalar("SELECT is_deleted FROM line WHERE id=?", {line}), 0);

  ASSERT_EQ(send("DELETE", "/api/stores/" + std::to_string(store), nullptr).status, 200);
  Answer done = send("DELETE", target, nullptr);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body["data"]["message"], "已删除");
  // Deletion only sets a flag: the row stays in the table and is left out of the list read next.
  EXPECT_EQ(scalar("SELECT is_deleted FROM line WHERE id=?", {line}), 1);
  const json lines = send("GET", "/api/lines", nullptr).body["data"];
  for (const json& l : lines) EXPECT_NE(l["id"], line);

  // Deleting what is not there: a line answers success, a store is missing.
  EXPECT_EQ(send("DELETE", "/api/lines/987654", nullptr).status, 200);
  // The store was deleted above, so a second deletion is answered as if it had never existed.
  Answer gone = send("DELETE", "/api/stores/" + std::to_string(store), nullptr);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body["message"], "门店不存在");
}

// Lines come in ascending sequence, negative values included, and two lines with the same sequence
// are expected in the order they were created.
TEST_F(LinesStoresTest, LinesSortedBySequenceWithLiveStoreCounts) {
  const int64_t late = createLine("SEQ-9", 90);
  const int64_t early = createLine("SEQ-1", -5);
  const int64_t tie = createLine("SEQ-9B", 90);
  createStore({{"name", "一店"}, {"line_id", late}});
  createStore({{"name", "二店"}, {"line_id", late}});
  // Three stores are created on this line and one is deleted again, so its expected store_count is
  // 2.
  const int64_t deleted = createStore({{"name", "三店"}, {"line_id", late}});
  send("DELETE", "/api/stores/" + std::to_string(deleted), nullptr);

  // Collects id and count pairs for this test's lines only, since the list may hold others. Their
  // relative order is kept, which is what the comparison checks.
  json mine = json::array();
  const json lines = send("GET", "/api/lines", nullptr).body["data"];
  for (const json& l : lines) {
    if (l["line_no"].get<std::string>().starts_with("SEQ-")) mine.push_back({l["id"], l["store_count"]});
  }
  // Expected order: sequence -5 with no stores, then the first line at 90 with two stores, then
  // the second line at 90 with none.
  EXPECT_EQ(mine, json::parse("[[" + std::to_string(early) + ",0],[" + std::to_string(late) + ",2],[" +
                              std::to_string(tie) + ",0]]"));
}

TEST_F(LinesStoresTest, StoreListFiltersAndLineName) {
  const int64_t line = createLine("FLT");
  const int64_t a = createStore({{"store_no", "FLT-1"}, {"name", "羲和店"}, {"line_id", line}, {"contact", "赵一"}});
  const int64_t b = createStore({{"store_no", "FLT-2"}, {"name", "湖畔店"}, {"line_id", line}, {"status", "停用"}});
  const int64_t orphan =
      createStore({{"store_no", "FLT-3"}, {"name", "孤店"}, {"line_id", 424242}, {"contact", "钱羲"}});

  // Returns the ids in the order listed. The page size of 200 is meant to hold every match on one
  // page, which is why the reported total must equal the number of rows received.
  auto ids = [&](const std::string& query) {
    json out = json::array();
    Answer r = send("GET", "/api/stores?page_size=200&" + query, nullptr);
    EXPECT_EQ(r.status, 200) << r.raw.body;
    for (const json& s : r.body["data"]["list"]) out.push_back(s["id"]);
    EXPECT_EQ(r.body["data"]["total"], out.size()) << query;
    return out;
  };
  // The keyword arrives as " FLT- " and matches only if it is trimmed first. Results are expected
  // in order of creation.
  EXPECT_EQ(ids("keyword=%20FLT-%20"), json::array({a, b, orphan}));
  EXPECT_EQ(ids("keyword=%E7%BE%B2"), json::array({a, orphan}));  // "羲": name of one, contact of the other
  // The orphan matches the keyword but belongs to another line, so the line filter removes it.
  EXPECT_EQ(ids("keyword=FLT&line_id=" + std::to_string(line)), json::array({a, b}));
  // A line_id of 0 means no line filter. The encoded status is 停用, which only the second store
  // has.
  EXPECT_EQ(ids("keyword=FLT&line_id=0&status=%E5%81%9C%E7%94%A8"), json::array({b}));

  // Three matches at two per page leave one row on page 2, the orphan, while the total still
  // counts all three. Its line_name is null because no line matches its line_id.
  Answer page = send("GET", "/api/stores?keyword=FLT&page=2&page_size=2", nullptr);
  EXPECT_EQ(page.body["data"]["total"], 3);
  EXPECT_EQ(page.body["data"]["page"], 2);
  ASSERT_EQ(page.body["data"]["list"].size(), 1u);
  EXPECT_TRUE(page.body["data"]["list"][0]["line_name"].is_null());

  Answer one = send("GET", "/api/stores/" + std::to_string(a), nullptr);
  EXPECT_EQ(one.body["data"]["line_name"], "FLT线");
  EXPECT_EQ(one.body["data"]["store_no"], "FLT-1");
  // A deleted store disappears from both the single read and the list, although its number stays
  // taken.
  send("DELETE", "/api/stores/" + std::to_string(a), nullptr);
  EXPECT_EQ(send("GET", "/api/stores/" + std::to_string(a), nullptr).status, 404);
  EXPECT_EQ(ids("keyword=FLT"), json::array({b, orphan}));
}

// The seeded "store" account is bound to store 1, the "driver" account to line 1.
TEST_F(LinesStoresTest, DataScopeOfSeededStoreAndDriverAccounts) {
  const int64_t first = createStore({{"store_no", "SCP-1"}, {"name", "一号线甲店"}, {"line_id", 1}});
  const int64_t second = createStore({{"store_no", "SCP-2"}, {"name", "一号线乙店"}, {"line_id", 1}});
  const int64_t other = createStore({{"store_no", "SCP-3"}, {"name", "二号线店"}, {"line_id", 2}});
  // Both accounts get the view permission, so what they cannot see below is withheld by their data
  // scope and not by a missing permission.
  grant("store", {"store.view"});
  grant("driver", {"store.view"});

  const std::string store = loginAs("store");
  // The three stores created above are not counted: this account sees store 1 and nothing else.
  Answer own = call("GET", "/api/stores?page_size=200", std::string(), store);
  ASSERT_EQ(own.status, 200) << own.raw.body;
  EXPECT_EQ(own.body["data"]["total"], 1);
  EXPECT_EQ(own.body["data"]["list"][0]["id"], 1);
  EXPECT_EQ(call("GET", "/api/stores/1", std::string(), store).status, 200);
  // A store outside the scope gets the same 404 and message as one that does not exist, so the
  // answer does not reveal that it is there.
  Answer outside = call("GET", "/api/stores/" + std::to_string(other), std::string(), store);
  EXPECT_EQ(outside.status, 404);
  EXPECT_EQ(outside.body["message"], "门店不存在");
  json book = download("/api/stores/export", "门店档案", store);
  // One heading row and one store: the export applies the same scope as the list.
  EXPECT_EQ(book["rows"].size(), 2u);

  const std::string driver = loginAs("driver");
  Answer line = call("GET", "/api/stores?page_size=200", std::string(), driver);
  std::set<int64_t> seen;
  for (const json& s : line.body["data"]["list"]) {
    EXPECT_EQ(s["line_id"], 1);
    seen.insert(s["id"].get<int64_t>());
  }
  EXPECT_TRUE(seen.contains(first) && seen.contains(second));
  EXPECT_FALSE(seen.contains(other));
  EXPECT_EQ(call("GET", "/api/stores/" + std::to_string(other), std::string(), driver).status, 404);
}

TEST_F(LinesStoresTest, StoreExportColumnsAndTheListExportSwitch) {
  const int64_t line = createLine("EXP");
  createStore({{"store_no", "EXP-1"},
               {"name", "出口店"},
               {"line_id", line},
               {"avg_qty", 35},
               {"contact", "周"},
               {"phone", "0668-1"},
               {"window_start", "06:30"}});
  createStore({{"store_no", "EXP-2"}, {"name", "次店"}, {"line_id", line}, {"contact", "EXP联系人"}});

  json book = download("/api/stores/export?keyword=EXP", "门店档案", admin_);
  EXPECT_EQ(
      values(book, 0),
      json::parse(R"(["门店编号","门店名称","类型","线路","收货开始","收货结束","日均要货","联系人","电话","状态"])"));
  // Type, closing time and status were not sent, so the row shows the defaults filled in at
  // creation. The line appears by name, not by id.
  EXPECT_EQ(rowStartingWith(book, "EXP-1"),
            json::parse(R"(["EXP-1","出口店","直营","EXP线","06:30","10:00",35,"周","0668-1","正常"])"));
  // Column 6, counted from 0, is the daily quantity. Its cell must be numeric rather than text so
  // that a spreadsheet can calculate with it.
  EXPECT_EQ(book["rows"][1][6]["type"], "n");

  // The export's keyword searches name and number only, not the contact.
  json byContact = download("/api/stores?export=1&keyword=%E8%81%94%E7%B3%BB%E4%BA%BA", "门店档案", admin_);
  // Only the heading row is left: the keyword is 联系人, which occurs in the contact of EXP-2 but in
  // no name or number.
  EXPECT_EQ(byContact["rows"].size(), 1u);
  json viaList = download("/api/stores?export=1&keyword=EXP-2", "门店档案", admin_);
  EXPECT_EQ(rowStartingWith(viaList, "EXP-2")[1], "次店");
  // Of the values tried, 1 turns the list address into a download; "true" and "0" still give the
  // JSON list with both stores.
  for (const char* other : {"true", "0"}) {
    Answer list = send("GET", std::string("/api/stores?keyword=EXP&export=") + other, nullptr);
    EXPECT_EQ(list.body["data"]["total"], 2) << other;
  }
}

TEST_F(LinesStoresTest, OperationLogOfEachChange) {
  const int64_t line = createLine("LOG");
  send("PUT", "/api/lines/" + std::to_string(line), json{{"line_no", "LOG"}, {"name", "日志线"}});
  const int64_t store = createStore({{"name", "日志店"}, {"line_id", line}});
  // The drawn number has to be read now, because the edit below replaces it with LOG-S while the
  // log entry of the creation must still show the original.
  const std::string no = scalar("SELECT store_no FROM store WHERE id=?", {store});
  send("PUT", "/api/stores/" + std::to_string(store),
       json{{"store_no", "LOG-S"}, {"name", "日志店改"}, {"line_id", line}});
  // The store goes first; with it in place the line's deletion would be refused and the expected
  // deletion entry would be missing.
  send("DELETE", "/api/stores/" + std::to_string(store), nullptr);
  send("DELETE", "/api/lines/" + std::to_string(line), nullptr);

  // Entries are compared oldest first. Creation and edit of a line record its name, while the
  // deletion records its id.
  EXPECT_EQ(logOf("线路档案"), json::parse(R"([["新增","LOG线","","LOG"],["编辑","日志线","","LOG"],["删除",")" +
                                           std::to_string(line) + R"(","","已删除"]])"));
  // Deleting a store records the name it had at that moment, 日志店改, and not the one it was created
  // with.
  EXPECT_EQ(logOf("门店管理"),
            json::parse(R"([["新增","日志店","",")" + no +
                        R"("],["编辑","日志店改","","LOG-S"],["删除","日志店改","日志店改","已删除"]])"));
  EXPECT_EQ(scalar("SELECT username FROM sys_log WHERE module='门店管理' LIMIT 1"), "admin");
}

TEST_F(LinesStoresTest, EditingNeedsTheEditPermission) {
  // This account may view stores but not change them. The body is valid, so the 403 comes from the
  // permission alone.
  const std::string audit = loginAs("audit");
  Answer refused = call("POST", "/api/stores", json{{"name", "店"}, {"line_id", 1}}, audit);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(call("GET", "/api/stores", std::string(), audit).status, 200);
}

}  // namespace
}  // namespace tv::test
