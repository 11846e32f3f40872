// The SKU register: prices, temperature layer, unit weight and volume that orders, waves and loads use.
#include "server/crud.h"
#include "server/handlers/handlers.h"

namespace tv {
namespace {

struct skuReq {
  std::string sku_no;
  std::string name;
  std::string temp_layer;
  std::string category;
  std::string unit;
  double price_deliver = 0;
  double price_retail = 0;
  int64_t shelf_life_days = 0;
  std::string storage_temp;
  int64_t safety_stock = 0;
  double weight_kg = 0;
  double volume_m3 = 0;
  std::string status;

  template <typename V>
  void fields(V& v) {
    v("sku_no", sku_no)("name", name)("temp_layer", temp_layer)("category", category)("unit", unit)(
        "price_deliver", price_deliver)("price_retail", price_retail)("shelf_life_days", shelf_life_days)(
        "storage_temp", storage_temp)("safety_stock", safety_stock)("weight_kg", weight_kg)("volume_m3", volume_m3)(
        "status", status);
  }
  std::string validate() const;
  // A number that is blank after trimming is drawn; any other is kept exactly as sent.
  void prepareInsert(db::Tx& tx) {
    if (trim(sku_no).empty()) sku_no = genNoTx(tx, "SKU", "sku", "sku_no");
    crud::orDefault(status, "在售");
  }
  std::string logTarget() const { return name; }
  std::string logAfter() const { return sku_no; }
};

// The first refusal of an SKU body, empty when it is acceptable.
std::string skuReq::validate() const {
  if (trim(name).empty()) return "请填写商品名称";
  if (temp_layer != "常温" && temp_layer != "冷藏" && temp_layer != "冷冻") return "请选择正确的温层";
  if (price_deliver < 0 || price_retail < 0) return "价格不能为负数";
  if (weight_kg <= 0 || volume_m3 <= 0) return "请填写正确的单件重量与体积";
  return {};
}

const crud::Register kSKUs{"sku", "商品档案", "保存失败，商品编号可能已存在", "商品不存在"};

}  // namespace

void listSKUs(Context& ctx) {
  Conditions where;
  where.add("k.is_deleted=0");
  if (std::string kw = trim(ctx.query("keyword")); !kw.empty()) where.like({"k.name", "k.sku_no"}, kw);
  if (std::string layer = ctx.query("temp_layer"); !layer.empty()) where.add("k.temp_layer=?", {layer});
  if (std::string category = ctx.query("category"); !category.empty()) where.add("k.category=?", {category});
  answerPage(ctx, "SELECT COUNT(1) FROM sku k WHERE ",
             "SELECT k.*, (SELECT COALESCE(SUM(b.qty),0) FROM stock b WHERE b.sku_id=k.id AND b.is_deleted=0) "
             "AS stock_qty FROM sku k WHERE ",
             "k.id", where, "查询商品失败");
}

void createSKU(Context& ctx) {
  if (crud::createRecord<skuReq>(ctx, kSKUs)) crud::answerSaved(ctx);
}

// No number is drawn and no status filled on edit: blank values are written blank.
void updateSKU(Context& ctx) {
  if (crud::updateRecord<skuReq>(ctx, kSKUs)) crud::answerSaved(ctx);
}

// Stock, orders and pick lines of a deleted SKU keep pointing at it.
void deleteSKU(Context& ctx) { crud::deleteRecord(ctx, kSKUs, "删除失败"); }

void exportSKUs(Context& ctx) {
  using C = ExportColumn;
  exportRows(ctx, "商品档案",
                   {{"商品编号", "sku_no"},
                    {"商品名称", "name"},
                    {"温层", "temp_layer"},
                    {"分类", "category"},
                    {"单位", "unit"},
                    {"配送价", "price_deliver", C::Money},
                    {"零售价", "price_retail", C::Money},
                    {"保质期(天)", "shelf_life_days", C::Integer},
                    {"安全库存", "safety_stock", C::Integer},
                    {"状态", "status"}},
                   "SELECT * FROM sku WHERE is_deleted=0 ORDER BY id", {}, "导出失败");
}

}  // namespace tv
