/*
 * Runs the vehicle and driver registers through the HTTP API and compares the answers with table
 * rows, log entries and workbook cells. Write cases go as tables to checkWrites. The other tests
 * build rows with create, then list, delete or export them. Cases of one table share a database
 * and run in order, so a later case may count on a row an earlier one saved, as the duplicate
 * cases do.
 */
#include "api/register_test.h"

namespace tv::test {
namespace {

class FleetTest : public RegisterTest {
 protected:
  // A body that passes validation, so a case names just the field it is about. Passing {} gives a
  // null json, which update would reject with an exception, hence the is_object test. A nullptr
  // value in extra does not drop the key: it sends an explicit JSON null.
  static json vehicle(json extra) {
    json body = {{"plate", "粤K·T0001"}, {"model", "厢式货车"}, {"capacity_kg", 3000}, {"volume_m3", 18.5}};
    if (extra.is_object()) body.update(extra);
    return body;
  }
  // Creates through the API; the table's register is at "/api/<table>s".
  int64_t create(const std::string& table, const json& body) {
    Answer a = send("POST", "/api/" + table + "s", body);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.body["data"]["message"], "已保存");
    // The highest id is the new row as long as nothing else inserts in between. The checks above
    // are EXPECTs because an ASSERT cannot be used in a function that returns a value, so after a
    // failed save this id belongs to an older row.
    return scalar("SELECT MAX(id) FROM " + table);
  }
};

TEST_F(FleetTest, VehicleCreateAndEditCases) {
  const std::string need = "请填写车牌号、载重和容积";
  // The third argument is 0 to create, or the id of the row to edit. Three refused cases share
  // plate T0003, which is never saved, so none of them can fail as a duplicate instead. The last
  // case sends the bare default plate and collides with the first one, which was sent with blanks
  // around it and stored without them.
  checkWrites(
      "/api/vehicles", "vehicle", 0,
      {
          {"plate trimmed, defaults filled",
           vehicle({{"plate", " 粤K·T0001 "}, {"model", " 4.2米 "}}),
           200,
           "",
           {{"plate", "粤K·T0001"},
            {"model", " 4.2米 "},
            {"temp_layer", "常温"},
            {"own_type", "自有"},
            {"status", "正常"},
            {"capacity_kg", 3000.0},
            {"volume_m3", 18.5}}},
          {"any layer and status text kept",
           vehicle({{"plate", "粤K·T0002"}, {"temp_layer", "冷藏"}, {"status", "维修"}}),
           200,
           "",
           {{"temp_layer", "冷藏"}, {"status", "维修"}}},
          {"text for a number", vehicle({{"plate", "粤K·T0003"}, {"mileage", "100"}}), 400, "提交的数据格式不正确",
           nullptr},
          {"capacity 0", vehicle({{"plate", "粤K·T0003"}, {"capacity_kg", 0}}), 400, need, nullptr},
          {"plate of blanks", vehicle({{"plate", "   "}}), 400, need, nullptr},
          {"no volume", vehicle({{"plate", "粤K·T0003"}, {"volume_m3", nullptr}}), 400, need, nullptr},
          {"same plate without the blanks", vehicle({{"model", "另一辆"}}), 400, "保存失败，车牌号可能已存在", nullptr},
      });
  const int64_t id = scalar("SELECT id FROM vehicle WHERE plate='粤K·T0002'");
  // The row was saved as 冷藏 and 维修. This body leaves both out, and they come back as 常温 and 正常: an
  // edit does not keep the old value of a field that is missing.
  checkWrites("/api/vehicles", "vehicle", id,
              {
                  {"edit normalizes as creation does",
                   vehicle({{"plate", " 粤K·T0002 "}}),
                   200,
                   "",
                   {{"plate", "粤K·T0002"}, {"temp_layer", "常温"}, {"status", "正常"}, {"own_type", "自有"}}},
                  {"edit to a taken plate", vehicle({}), 400, "保存失败，车牌号可能已存在", nullptr},
              });
  // The plate in this body is already taken, yet the answer is 404 and not the duplicate message.
  checkWrites("/api/vehicles", "vehicle", 9999,
              {{"edit of a missing vehicle", vehicle({}), 404, "车辆不存在", nullptr}});
}

TEST_F(FleetTest, DriverCreateAndEditCases) {
  // Read before the writes, because the first case is expected to draw exactly this number.
  const std::string generated = nextNo("SJ", "driver", "driver_no");
  // Unlike the plate, the name is stored with its blanks, though a name of nothing but blanks is
  // refused. A number of one blank does not count as empty, so it is kept, and the last case
  // collides with it.
  checkWrites(
      "/api/drivers", "driver", 0,
      {
          {"empty number drawn, status filled, name as sent",
           {{"name", " 陈师傅 "}, {"line_id", 1}, {"daily_wage", 260.5}},
           200,
           "",
           {{"driver_no", generated}, {"name", " 陈师傅 "}, {"status", "在岗"}, {"line_id", 1}, {"daily_wage", 260.5}}},
          {"a number of one blank is kept",
           {{"driver_no", " "}, {"name", "林师傅"}},
           200,
           "",
           {{"driver_no", " "}, {"line_id", 0}}},
          {"fraction for the line", {{"name", "黄师傅"}, {"line_id", 1.5}}, 400, "提交的数据格式不正确", nullptr},
          {"blank name", {{"driver_no", "D-9"}, {"name", "  "}}, 400, "请填写司机姓名", nullptr},
          {"duplicate number", {{"driver_no", " "}, {"name", "黄师傅"}}, 400, "保存失败，司机编号可能已存在", nullptr},
      });
  const int64_t id = scalar("SELECT id FROM driver WHERE driver_no=' '");
  // The opposite of the vehicle edit: a status left out is stored as empty text, not as 在岗.
  checkWrites("/api/drivers", "driver", id,
              {{"edit applies no defaults",
                {{"driver_no", "D-1"}, {"name", "林师傅"}},
                200,
                "",
                {{"driver_no", "D-1"}, {"status", ""}}}});
  checkWrites("/api/drivers", "driver", 9999,
              {{"edit of a missing driver", {{"name", "X"}}, 404, "司机不存在", nullptr}});
}

TEST_F(FleetTest, DeletedPlatesAndNumbersStayTaken) {
  const int64_t v = create("vehicle", vehicle({{"plate", "粤K·D0001"}}));
  const int64_t d = create("driver", {{"driver_no", "DEL-SJ"}, {"name", "吴师傅"}});
  EXPECT_EQ(send("DELETE", "/api/vehicles/" + std::to_string(v), nullptr).body["data"]["message"], "已删除");
  EXPECT_EQ(send("DELETE", "/api/drivers/" + std::to_string(d), nullptr).body["data"]["message"], "已删除");

  // The delete was confirmed, but the plate still blocks a new row. The driver number below
  // behaves the same way.
  Answer plate = send("POST", "/api/vehicles", vehicle({{"plate", "粤K·D0001"}}));
  EXPECT_EQ(plate.status, 400);
  EXPECT_EQ(plate.body["message"], "保存失败，车牌号可能已存在");
  Answer number = send("POST", "/api/drivers", json{{"driver_no", "DEL-SJ"}, {"name", "周师傅"}});
  EXPECT_EQ(number.status, 400);
  EXPECT_EQ(number.body["message"], "保存失败，司机编号可能已存在");
  EXPECT_EQ(send("DELETE", "/api/vehicles/987654", nullptr).status, 200);
  EXPECT_EQ(send("DELETE", "/api/drivers/987654", nullptr).status, 200);

  // Entries read action, target, old value, new value. A creation is logged under the plate and a
  // deletion under the id. The refused creation leaves no entry, while deleting the unknown id
  // 987654 does.
  EXPECT_EQ(logOf("车辆档案"), json::parse(R"([["新增","粤K·D0001","","厢式货车"],["删除",")" + std::to_string(v) +
                                           R"(","","已删除"],["删除","987654","","已删除"]])"));
  EXPECT_EQ(logOf("司机档案")[0], json::parse(R"(["新增","吴师傅","","DEL-SJ"])"));
}

TEST_F(FleetTest, ListsFilterButExportsDoNot) {
  const int64_t cold =
      create("vehicle", vehicle({{"plate", "粤K·L0001"}, {"model", "测冷X型"}, {"temp_layer", "冷藏"}}));
  const int64_t dry = create("vehicle", vehicle({{"plate", "粤K·L0002"}, {"model", "厢式"}}));
  auto plates = [&](const std::string& query) {
    json out = json::array();
    // Copied into a local on purpose: looping directly over a member of the temporary answer would
    // leave the loop with a dangling reference.
    const json listed = send("GET", "/api/vehicles?" + query, nullptr).body["data"];
    for (const json& v : listed) out.push_back(v["id"]);
    return out;
  };
  // The keyword has a blank at both ends that no plate contains, so it matches only if it is
  // trimmed first. The arrays are compared in order.
  EXPECT_EQ(plates("keyword=%20%E7%B2%A4K%C2%B7L%20"), json::array({cold, dry}));  // " 粤K·L "
  EXPECT_EQ(plates("keyword=%E6%B5%8B%E5%86%B7X"), json::array({cold}));           // model "测冷X型"
  EXPECT_EQ(plates("keyword=%E7%B2%A4K%C2%B7L&temp_layer=%E5%B8%B8%E6%B8%A9"), json::array({dry}));

  create("driver", {{"driver_no", "LST-1"}, {"name", "郑师傅"}, {"phone", "13900001111"}});
  // The keyword is a run from the middle of 13900001111, so the phone is searched by substring.
  Answer byPhone = send("GET", "/api/drivers?keyword=0000111", nullptr);
  ASSERT_EQ(byPhone.body["data"].size(), 1u);
  EXPECT_EQ(byPhone.body["data"][0]["driver_no"], "LST-1");

  // Neither plate fits this keyword, yet both must be in the book, because the export ignores the
  // filters of the list.
  json book = download("/api/vehicles/export?keyword=nothing&temp_layer=%E5%86%B7%E5%86%BB", "车辆档案", admin_);
  EXPECT_EQ(values(book, 0),
            json::parse(R"j(["车牌号","车型","温层","载重(kg)","容积(m³)","归属","累计里程","下次保养","状态"])j"));
  EXPECT_EQ(rowStartingWith(book, "粤K·L0001"),
            json::parse(R"(["粤K·L0001","测冷X型","冷藏",3000,18.5,"自有",0,null,"正常"])"));
  EXPECT_FALSE(rowStartingWith(book, "粤K·L0002").is_null());
}

// The seeded "driver" account is bound to line 1; drivers have no store column, so the store account sees all.
// The other line is made past line 1 whether or not line 1 exists yet.
TEST_F(FleetTest, DriverScopeAndExport) {
  const int64_t line = scalar("SELECT MAX(COALESCE(MAX(id),0),1)+1 FROM line");
  ASSERT_TRUE(db::Exec("INSERT INTO line(id,line_no,name) VALUES(?,?,?)", {line, "SCP-L", "测试线"}));
  const int64_t mine = create("driver", {{"driver_no", "SCP-1"},
                                         {"name", "一线司机"},
                                         {"line_id", 1},
                                         {"licence_type", "A2"},
                                         {"licence_expire", "2027-08-20"},
                                         {"daily_wage", 260}});
  const int64_t other = create("driver", {{"driver_no", "SCP-2"}, {"name", "别线司机"}, {"line_id", line}});
  const int64_t unbound = create("driver", {{"driver_no", "SCP-3"}, {"name", "机动司机"}});
  // Both roles get the same permission, so any difference in what they see comes from their scope.
  grant("driver", {"driver.view"});
  grant("store", {"driver.view"});

  auto ids = [&](const std::string& token) {
    std::set<int64_t> out;
    Answer a = call("GET", "/api/drivers", std::string(), token);
    EXPECT_EQ(a.status, 200) << a.raw.body;
    for (const json& d : a.body["data"]) out.insert(d["id"].get<int64_t>());
    return out;
  };
  const std::string driver = loginAs("driver");
  std::set<int64_t> seen = ids(driver);
  EXPECT_TRUE(seen.contains(mine));
  EXPECT_FALSE(seen.contains(other) || seen.contains(unbound));
  // The export drops the list's filters but must still keep to the account's scope.
  json scoped = download("/api/drivers/export", "司机档案", driver);
  EXPECT_TRUE(rowStartingWith(scoped, "SCP-2").is_null());
  EXPECT_FALSE(rowStartingWith(scoped, "SCP-1").is_null());

  std::set<int64_t> all = ids(loginAs("store"));
  EXPECT_TRUE(all.contains(mine) && all.contains(other) && all.contains(unbound));

  json book = download("/api/drivers/export", "司机档案", admin_);
  EXPECT_EQ(values(book, 0),
            json::parse(R"(["司机编号","姓名","电话","驾照类型","驾照到期","绑定线路","日工资","状态"])"));
  EXPECT_EQ(rowStartingWith(book, "SCP-2"), json::parse(R"(["SCP-2","别线司机",null,null,null,"测试线",0,"在岗"])"));
  EXPECT_EQ(rowStartingWith(book, "SCP-3")[5], nullptr);  // no line: an empty cell
  // Row 0 holds the headers, and column 6 is 日工资.
  for (size_t row = 1; row < book["rows"].size(); ++row) {
    EXPECT_EQ(book["rows"][row][6]["format"], "0.00") << "the wage shows two decimals, row " << row;
  }
  Answer listed = send("GET", "/api/drivers?keyword=SCP-2", nullptr);
  EXPECT_EQ(listed.body["data"][0]["line_name"], "测试线");
}

}  // namespace
}  // namespace tv::test
