CREATE TABLE IF NOT EXISTS sys_role (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  permissions TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sys_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  real_name TEXT NOT NULL DEFAULT '',
  role_code TEXT NOT NULL,
  line_id INTEGER NOT NULL DEFAULT 0,
  store_id INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '启用',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sys_config (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sys_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL DEFAULT '',
  module TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL DEFAULT '',
  target TEXT NOT NULL DEFAULT '',
  before_val TEXT NOT NULL DEFAULT '',
  after_val TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS line (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  line_no TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  area_type TEXT NOT NULL DEFAULT '城区',
  mileage REAL NOT NULL DEFAULT 0,
  sequence INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '正常',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS store (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  store_no TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT '直营',
  line_id INTEGER NOT NULL DEFAULT 0,
  window_start TEXT NOT NULL DEFAULT '08:00',
  window_end TEXT NOT NULL DEFAULT '10:00',
  cold_equipment TEXT NOT NULL DEFAULT '',
  avg_qty INTEGER NOT NULL DEFAULT 0,
  contact TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '正常',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sku (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sku_no TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  temp_layer TEXT NOT NULL DEFAULT '常温',
  category TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT '箱',
  price_deliver REAL NOT NULL DEFAULT 0,
  price_retail REAL NOT NULL DEFAULT 0,
  shelf_life_days INTEGER NOT NULL DEFAULT 0,
  storage_temp TEXT NOT NULL DEFAULT '',
  safety_stock INTEGER NOT NULL DEFAULT 0,
  weight_kg REAL NOT NULL DEFAULT 5,
  volume_m3 REAL NOT NULL DEFAULT 0.03,
  status TEXT NOT NULL DEFAULT '在售',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS stock (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sku_id INTEGER NOT NULL,
  batch_no TEXT NOT NULL DEFAULT '',
  expire_date TEXT NOT NULL DEFAULT '',
  qty INTEGER NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  location TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS stock_flow (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sku_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  batch_no TEXT NOT NULL DEFAULT '',
  task_id INTEGER NOT NULL DEFAULT 0,
  operator TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS inventory_check (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  check_no TEXT NOT NULL,
  sku_id INTEGER NOT NULL,
  book_qty INTEGER NOT NULL DEFAULT 0,
  actual_qty INTEGER NOT NULL DEFAULT 0,
  diff_qty INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '已完成',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS order_h (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_no TEXT NOT NULL UNIQUE,
  store_id INTEGER NOT NULL,
  order_date TEXT NOT NULL,
  total_qty INTEGER NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  cold_qty INTEGER NOT NULL DEFAULT 0,
  normal_qty INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '待审核',
  submitted_at TEXT NOT NULL DEFAULT '',
  reviewed_by TEXT NOT NULL DEFAULT '',
  reviewed_at TEXT NOT NULL DEFAULT '',
  late_submit INTEGER NOT NULL DEFAULT 0,
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS order_d (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL,
  sku_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  price REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  temp_layer TEXT NOT NULL DEFAULT '常温',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS wave (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  wave_no TEXT NOT NULL UNIQUE,
  line_id INTEGER NOT NULL,
  shift TEXT NOT NULL DEFAULT '早班',
  temp_layer TEXT NOT NULL DEFAULT '常温',
  wave_date TEXT NOT NULL,
  total_qty INTEGER NOT NULL DEFAULT 0,
  order_count INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '待排车',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS wave_order (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  wave_id INTEGER NOT NULL,
  order_id INTEGER NOT NULL,
  temp_layer TEXT NOT NULL DEFAULT '常温',
  qty INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS task (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_no TEXT NOT NULL UNIQUE,
  wave_id INTEGER NOT NULL DEFAULT 0,
  line_id INTEGER NOT NULL DEFAULT 0,
  vehicle_id INTEGER NOT NULL DEFAULT 0,
  driver_id INTEGER NOT NULL DEFAULT 0,
  task_date TEXT NOT NULL DEFAULT '',
  shift TEXT NOT NULL DEFAULT '早班',
  temp_layer TEXT NOT NULL DEFAULT '常温',
  qty INTEGER NOT NULL DEFAULT 0,
  weight REAL NOT NULL DEFAULT 0,
  volume REAL NOT NULL DEFAULT 0,
  load_rate REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '待拣货',
  assign_at TEXT NOT NULL DEFAULT '',
  dispatch_at TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS pick (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pick_no TEXT NOT NULL UNIQUE,
  task_id INTEGER NOT NULL,
  picker_id INTEGER NOT NULL DEFAULT 0,
  picker_name TEXT NOT NULL DEFAULT '',
  temp_layer TEXT NOT NULL DEFAULT '常温',
  qty_plan INTEGER NOT NULL DEFAULT 0,
  qty_done INTEGER NOT NULL DEFAULT 0,
  qty_short INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '待拣货',
  finished_at TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS pick_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pick_id INTEGER NOT NULL,
  sku_id INTEGER NOT NULL,
  qty_plan INTEGER NOT NULL DEFAULT 0,
  qty_done INTEGER NOT NULL DEFAULT 0,
  qty_short INTEGER NOT NULL DEFAULT 0,
  location TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS load_record (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  load_rate REAL NOT NULL DEFAULT 0,
  temp_out REAL,
  seal_no TEXT NOT NULL DEFAULT '',
  checker TEXT NOT NULL DEFAULT '',
  loaded_at TEXT NOT NULL DEFAULT '',
  dispatched_at TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '待复核',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS track (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id INTEGER NOT NULL,
  store_id INTEGER NOT NULL,
  arrive_at TEXT NOT NULL DEFAULT '',
  leave_at TEXT NOT NULL DEFAULT '',
  temp REAL,
  status TEXT NOT NULL DEFAULT '在途',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sign (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sign_no TEXT NOT NULL UNIQUE,
  task_id INTEGER NOT NULL,
  store_id INTEGER NOT NULL,
  qty_plan INTEGER NOT NULL DEFAULT 0,
  qty_recv INTEGER NOT NULL DEFAULT 0,
  short_qty INTEGER NOT NULL DEFAULT 0,
  damage_qty INTEGER NOT NULL DEFAULT 0,
  reject_qty INTEGER NOT NULL DEFAULT 0,
  crate_lent INTEGER NOT NULL DEFAULT 0,
  crate_returned INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '正常签收',
  sign_at TEXT NOT NULL DEFAULT '',
  receiver TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS diff (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sign_id INTEGER NOT NULL,
  store_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  qty INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  handle_status TEXT NOT NULL DEFAULT '待处理',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS return_h (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  return_no TEXT NOT NULL,
  store_id INTEGER NOT NULL,
  type TEXT NOT NULL DEFAULT '退货',
  content TEXT NOT NULL DEFAULT '',
  qty INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '待检',
  inspect_result TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS crate (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  lent INTEGER NOT NULL DEFAULT 0,
  returned INTEGER NOT NULL DEFAULT 0,
  diff INTEGER NOT NULL DEFAULT 0,
  deposit REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '正常',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS vehicle (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  plate TEXT NOT NULL UNIQUE,
  model TEXT NOT NULL DEFAULT '',
  temp_layer TEXT NOT NULL DEFAULT '常温',
  capacity_kg REAL NOT NULL DEFAULT 0,
  volume_m3 REAL NOT NULL DEFAULT 0,
  own_type TEXT NOT NULL DEFAULT '自有',
  purchase_date TEXT NOT NULL DEFAULT '',
  mileage REAL NOT NULL DEFAULT 0,
  next_service TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '正常',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS driver (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  driver_no TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  licence_type TEXT NOT NULL DEFAULT '',
  licence_expire TEXT NOT NULL DEFAULT '',
  line_id INTEGER NOT NULL DEFAULT 0,
  daily_wage REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '在岗',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS shift (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  driver_id INTEGER NOT NULL,
  vehicle_id INTEGER NOT NULL,
  line_id INTEGER NOT NULL,
  shift_date TEXT NOT NULL,
  shift_type TEXT NOT NULL DEFAULT '早班',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS freight (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL,
  period TEXT NOT NULL,
  base_fee REAL NOT NULL DEFAULT 0,
  mileage_fee REAL NOT NULL DEFAULT 0,
  qty_fee REAL NOT NULL DEFAULT 0,
  cold_fee REAL NOT NULL DEFAULT 0,
  toll_fee REAL NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  paid_amount REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '待确认',
  paid_at TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS payment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  freight_id INTEGER NOT NULL,
  amount REAL NOT NULL DEFAULT 0,
  paid_at TEXT NOT NULL DEFAULT '',
  method TEXT NOT NULL DEFAULT '',
  voucher_no TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT '',
  is_deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS backup_index (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_path TEXT NOT NULL,
  file_name TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  sha256 TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT ''
);

CREATE INDEX IF NOT EXISTS idx_store_line ON store(line_id);
CREATE INDEX IF NOT EXISTS idx_order_store_date ON order_h(store_id,order_date);
CREATE INDEX IF NOT EXISTS idx_order_status ON order_h(status);
CREATE INDEX IF NOT EXISTS idx_order_d_order ON order_d(order_id);
CREATE INDEX IF NOT EXISTS idx_wave_date ON wave(wave_date);
CREATE INDEX IF NOT EXISTS idx_wave_order_wave ON wave_order(wave_id);
CREATE INDEX IF NOT EXISTS idx_task_wave ON task(wave_id);
CREATE INDEX IF NOT EXISTS idx_task_date ON task(task_date);
CREATE INDEX IF NOT EXISTS idx_pick_task ON pick(task_id);
CREATE INDEX IF NOT EXISTS idx_sign_task ON sign(task_id);
CREATE INDEX IF NOT EXISTS idx_sign_store ON sign(store_id);
CREATE INDEX IF NOT EXISTS idx_track_task ON track(task_id);
CREATE INDEX IF NOT EXISTS idx_stock_sku ON stock(sku_id);
CREATE INDEX IF NOT EXISTS idx_freight_store_period ON freight(store_id,period);
CREATE INDEX IF NOT EXISTS idx_log_created ON sys_log(created_at);
CREATE INDEX IF NOT EXISTS idx_order_date ON order_h(order_date);
CREATE INDEX IF NOT EXISTS idx_order_store_live ON order_h(store_id,is_deleted);
CREATE INDEX IF NOT EXISTS idx_task_status ON task(status);
CREATE INDEX IF NOT EXISTS idx_task_line ON task(line_id);
CREATE INDEX IF NOT EXISTS idx_task_line_day ON task(line_id,task_date);
CREATE INDEX IF NOT EXISTS idx_task_layer ON task(temp_layer);
CREATE INDEX IF NOT EXISTS idx_wave_order_wave_order ON wave_order(wave_id,order_id,is_deleted);
CREATE INDEX IF NOT EXISTS idx_pick_status ON pick(status);
CREATE INDEX IF NOT EXISTS idx_pick_item_pick ON pick_item(pick_id);
CREATE INDEX IF NOT EXISTS idx_load_task ON load_record(task_id);
CREATE INDEX IF NOT EXISTS idx_track_store ON track(store_id);
CREATE INDEX IF NOT EXISTS idx_track_task_store ON track(task_id,store_id,is_deleted);
CREATE INDEX IF NOT EXISTS idx_track_task_temp ON track(task_id,temp,is_deleted);
CREATE INDEX IF NOT EXISTS idx_track_arrive_day ON track(substr(arrive_at,1,10));
CREATE INDEX IF NOT EXISTS idx_sign_task_store ON sign(task_id,store_id,is_deleted);
CREATE INDEX IF NOT EXISTS idx_sign_day ON sign(substr(sign_at,1,10));
CREATE INDEX IF NOT EXISTS idx_sign_month ON sign(substr(sign_at,1,7));
CREATE INDEX IF NOT EXISTS idx_diff_sign ON diff(sign_id);
CREATE INDEX IF NOT EXISTS idx_diff_status ON diff(handle_status);
CREATE INDEX IF NOT EXISTS idx_diff_store ON diff(store_id);
CREATE INDEX IF NOT EXISTS idx_crate_store_month ON crate(store_id,month);
CREATE INDEX IF NOT EXISTS idx_crate_month ON crate(month);
CREATE INDEX IF NOT EXISTS idx_freight_period ON freight(period);
CREATE INDEX IF NOT EXISTS idx_payment_freight ON payment(freight_id);
CREATE INDEX IF NOT EXISTS idx_stock_flow_sku ON stock_flow(sku_id);
CREATE INDEX IF NOT EXISTS idx_log_module ON sys_log(module);
CREATE INDEX IF NOT EXISTS idx_log_day ON sys_log(substr(created_at,1,10));
