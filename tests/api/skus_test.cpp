/*
 * Drives the /api/skus endpoints with create, edit, delete, list and export requests, then
 * compares the answers with the sku table, the operation log and the downloaded workbook. A
 * payload builder supplies a body that passes validation, so a case states just the fields it
 * changes. Order matters inside the first test: its duplicate and edit cases need a row that an
 * earlier case stored.
 */
#include "api/register_test.h"

namespace tv::test {
namespace {

class SKUsTest : public RegisterTest {
 protected:
  static json sku(json extra) {
    json body = {{"name", "纯牛奶"}, {"temp_layer", "冷藏"}, {"weight_kg", 12.5}, {"volume_m3", 0.02}};
    // update overwrites keys of the same name and keeps a null as a value, so a case can send an
    // explicit null. sku({}) arrives here as a JSON null, not an object, and leaves the body as it
    // is.
    if (extra.is_object()) body.update(extra);
    return body;
  }
  // The highest id is the new row's as long as nothing else inserts in between. A refused post is
  // reported but does not stop the function, so the id returned then is not that of the requested
  // product.
  int64_t create(const json& extra) {
    EXPECT_EQ(send("POST", "/api/skus", sku(extra)).status, 200);
    return scalar("SELECT MAX(id) FROM sku");
  }
};

TEST_F(SKUsTest, CreateAndEditCases) {
  const std::string bad = "提交的数据格式不正确";
  const std::string layer = "请选择正确的温层";
  const std::string size = "请填写正确的单件重量与体积";
  // Read before the first case runs, since that case uses the number up.
  const std::string generated = nextNo("SKU", "sku", "sku_no");
  checkWrites(
      "/api/skus", "sku", 0,
      {
          {"blank number drawn, status filled, name kept as sent",
           sku({{"sku_no", "  "}, {"name", " 纯牛奶 "}, {"price_deliver", 0}, {"shelf_life_days", 21}}),
           200,
           "",
           {{"sku_no", generated},
            {"name", " 纯牛奶 "},
            {"status", "在售"},
            {"price_deliver", 0.0},
            {"shelf_life_days", 21},
            {"weight_kg", 12.5}}},
          {"given number kept exactly",
           sku({{"sku_no", " A-1 "}, {"status", "停售"}}),
           200,
           "",
           {{"sku_no", " A-1 "}, {"status", "停售"}}},
          {"text for a price", sku({{"price_deliver", "3"}}), 400, bad, nullptr},
          {"fraction for safety stock", sku({{"safety_stock", 2.5}}), 400, bad, nullptr},
          // An order of ten would store an infinite amount and spoil every workbook.
          {"price beyond any real one", sku({{"price_deliver", 1e308}}), 400, bad, nullptr},
          {"blank name before bad layer", sku({{"name", " "}, {"temp_layer", "热"}}), 400, "请填写商品名称", nullptr},
          {"no layer: there is no default", sku({{"temp_layer", nullptr}}), 400, layer, nullptr},
          {"layer with a blank", sku({{"temp_layer", "冷冻 "}}), 400, layer, nullptr},
          {"negative price before zero weight", sku({{"price_retail", -0.01}, {"weight_kg", 0}}), 400, "价格不能为负数",
           nullptr},
          {"zero weight", sku({{"weight_kg", 0}}), 400, size, nullptr},
          {"negative volume", sku({{"volume_m3", -1}}), 400, size, nullptr},
          {"duplicate number", sku({{"sku_no", " A-1 "}}), 400, "保存失败，商品编号可能已存在", nullptr},
      });
  // The blanks are part of the stored number, so a lookup of 'A-1' would miss the row.
  const int64_t id = scalar("SELECT id FROM sku WHERE sku_no=' A-1 '");
  // An edit replaces fields instead of merging them: this body has no status or unit, and both end
  // up empty, whereas a create without a status got 在售.
  checkWrites("/api/skus", "sku", id,
              {
                  {"edit writes blanks blank",
                   sku({{"sku_no", " A-1 "}, {"category", "乳品"}}),
                   200,
                   "",
                   {{"status", ""}, {"category", "乳品"}, {"unit", ""}}},
                  {"edit is validated too", sku({{"temp_layer", ""}}), 400, layer, nullptr},
              });
  checkWrites("/api/skus", "sku", 9999, {{"edit of a missing SKU", sku({}), 404, "商品不存在", nullptr}});
}

TEST_F(SKUsTest, DeletedNumberStaysTakenAndDeleteAlwaysAnswers) {
  const int64_t id = create({{"sku_no", "DEL-1"}});
  Answer deleted = send("DELETE", "/api/skus/" + std::to_string(id), nullptr);
  EXPECT_EQ(deleted.body["data"]["message"], "已删除");
  Answer again = send("POST", "/api/skus", sku({{"sku_no", "DEL-1"}}));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["message"], "保存失败，商品编号可能已存在");
  // An id that was never stored gets the same 200, and the log below records that delete too.
  EXPECT_EQ(send("DELETE", "/api/skus/987654", nullptr).status, 200);

  // A create logs the product name and number, a delete just the id as text. The refused second
  // create leaves no entry.
  EXPECT_EQ(logOf("商品档案"), json::parse(R"([["新增","纯牛奶","","DEL-1"],["删除",")" + std::to_string(id) +
                                           R"(","","已删除"],["删除","987654","","已删除"]])"));
}

TEST_F(SKUsTest, ListFiltersAndStockQuantity) {
  const int64_t milk = create({{"sku_no", "QTY-1"}, {"name", "鲜奶"}, {"category", "乳品"}});
  const int64_t rice =
      create({{"sku_no", "QTY-2"}, {"name", "测试糙米"}, {"temp_layer", "常温"}, {"category", "粮油"}});
  const int64_t gone = create({{"sku_no", "QTY-3"}, {"name", "旧货"}});
  // gone shares the QTY keyword, so the lists below would show it if deleted products were not
  // left out.
  send("DELETE", "/api/skus/" + std::to_string(gone), nullptr);
  // Live batches count, expired ones too; a deleted batch does not.
  const std::vector<std::tuple<int, const char*, int>> batches = {
      {30, "2020-01-01", 0}, {12, "2099-01-01", 0}, {500, "2099-01-01", 1}};
  // 30 + 12 gives the 42 expected below; the 500 of the deleted batch stay out.
  for (auto [qty, expire, deleted] : batches) {
    ASSERT_TRUE(db::Exec("INSERT INTO stock(sku_id,batch_no,expire_date,qty,is_deleted) VALUES(?,?,?,?,?)",
                         {milk, "B", expire, qty, deleted}));
  }

  auto list = [&](const std::string& query) {
    json out = json::array();
    Answer r = send("GET", "/api/skus?keyword=QTY&" + query, nullptr);
    EXPECT_EQ(r.status, 200) << r.raw.body;
    for (const json& s : r.body["data"]["list"]) out.push_back({s["id"], s["stock_qty"]});
    EXPECT_EQ(r.body["data"]["total"], out.size());
    return out;
  };
  EXPECT_EQ(list(""), json::array({{milk, 42}, {rice, 0}}));
  EXPECT_EQ(list("temp_layer=%E5%B8%B8%E6%B8%A9"), json::array({{rice, 0}}));
  EXPECT_EQ(list("category=%E4%B9%B3%E5%93%81"), json::array({{milk, 42}}));
  // Blanks around the keyword, sent as %20, do not prevent the match on the name.
  Answer byName = send("GET", "/api/skus?keyword=%20%E6%B5%8B%E8%AF%95%E7%B3%99%E7%B1%B3%20", nullptr);
  EXPECT_EQ(byName.body["data"]["list"][0]["id"], rice);
}

TEST_F(SKUsTest, ExportColumns) {
  create({{"sku_no", "EXP-1"},
          {"name", "酸奶"},
          {"category", "乳品"},
          {"unit", "箱(12杯)"},
          {"price_deliver", 36.5},
          {"price_retail", 48},
          {"shelf_life_days", 21},
          {"safety_stock", 80}});
  const std::string purchaser = loginAs("purchase");
  // The product created above does not match this keyword, yet its row is expected: the export
  // ignores the list filter.
  json book = download("/api/skus/export?keyword=none", "商品档案", purchaser);
  EXPECT_EQ(values(book, 0),
            json::parse(
                R"j(["商品编号","商品名称","温层","分类","单位","配送价","零售价","保质期(天)","安全库存","状态"])j"));
  EXPECT_EQ(rowStartingWith(book, "EXP-1"),
            json::parse(R"j(["EXP-1","酸奶","冷藏","乳品","箱(12杯)",36.5,48,21,80,"在售"])j"));
}

}  // namespace
}  // namespace tv::test
