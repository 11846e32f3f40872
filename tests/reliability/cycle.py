"""The delivery cycle through the API, one step per write, shared by the crash and the conflict checks.

Every write goes through `Steps.write`, which hands it to a journal when one is given: the crash
check notes each write before it is sent and marks it acknowledged once its success arrives.
"""
import datetime
import itertools
import threading
import urllib.parse

AMBIENT, CHILLED, FROZEN = "常温", "冷藏", "冷冻"
DISPATCH_TEMPERATURE = {AMBIENT: None, CHILLED: 2.5, FROZEN: -20.0}

_dates = itertools.count(1)
_dates_lock = threading.Lock()


def fresh_date(base_days=400):
    """A delivery date no other cycle of this run uses, far enough ahead to be after any cut-off."""
    with _dates_lock:
        n = next(_dates)
    return (datetime.date.today() + datetime.timedelta(days=base_days + n)).isoformat()


_months = itertools.count(0)


def fresh_month_date(first_year=2100):
    """The first day of a month no other cycle of this run delivers in (crate ledger and freight period)."""
    with _dates_lock:
        n = next(_months)
    return f"{first_year + n // 12:04d}-{n % 12 + 1:02d}-01"


def month_of(date_text):
    return date_text[:7]


def query(path, **params):
    return path + "?" + urllib.parse.urlencode(params) if params else path


class World:
    """The master data of the demonstration set the cycles work with, read once."""

    def __init__(self, client):
        stores = client.ok("GET", query("/stores", page_size=200))["list"]
        self.stores_by_line = {}
        for s in stores:
            if s["status"] == "正常":
                self.stores_by_line.setdefault(s["line_id"], []).append(s["id"])
        self.lines = sorted(self.stores_by_line)
        skus = client.ok("GET", query("/skus", page_size=200))["list"]
        self.sku_by_layer = {}
        for k in skus:
            if k["status"] == "在售":
                self.sku_by_layer.setdefault(k["temp_layer"], k["id"])
        vehicles = [v for v in client.ok("GET", "/vehicles") if v["status"] == "正常"]
        self.vehicle_by_layer = {
            AMBIENT: next(v["id"] for v in vehicles if v["temp_layer"] == AMBIENT),
            CHILLED: next(v["id"] for v in vehicles if v["temp_layer"] != AMBIENT),
        }
        self.vehicle_by_layer[FROZEN] = self.vehicle_by_layer[CHILLED]
        drivers = [d for d in client.ok("GET", "/drivers") if d["status"] == "在岗"]
        # A driver bound to no line may drive any wave.
        self.driver = next(d["id"] for d in drivers if not d["line_id"])


class Steps:
    def __init__(self, client, world, journal=None):
        self.client = client
        self.world = world
        self.journal = journal

    def write(self, kind, method, path, body=None, **facts):
        if self.journal is None:
            return self.client.ok(method, path, body)
        entry = self.journal.begin(kind, facts)
        data = self.client.ok(method, path, body)
        self.journal.ack(entry, data)
        return data

    # ---- orders ----

    def items(self, layers, qty):
        return [{"sku_id": self.world.sku_by_layer[layer], "qty": qty} for layer in layers]

    def order(self, store_id, date, items):
        data = self.write("order", "POST", "/orders", {"store_id": store_id, "order_date": date, "items": items},
                          store_id=store_id, date=date, qty=sum(i["qty"] for i in items))
        assert data["order_date"] == date, data
        return data

    def review(self, order_id, action="approve"):
        return self.write("review", "POST", f"/orders/{order_id}/review", {"action": action},
                          order_id=order_id, action=action)

    def edit(self, order_id, date, items):
        return self.write("edit", "PUT", f"/orders/{order_id}", {"order_date": date, "items": items},
                          order_id=order_id, qty=sum(i["qty"] for i in items))

    def delete(self, order_id):
        return self.write("delete", "DELETE", f"/orders/{order_id}", order_id=order_id)

    # ---- waves, tasks, picks ----

    def generate(self, date, shift="早班"):
        return self.write("waves", "POST", "/waves/generate", {"date": date, "shift": shift}, date=date)

    def waves(self, date):
        return self.client.ok("GET", query("/waves", wave_date=date))

    def assign(self, wave):
        layer = wave["temp_layer"]
        body = {"wave_id": wave["id"], "vehicle_id": self.world.vehicle_by_layer[layer], "driver_id": self.world.driver}
        return self.write("assign", "POST", "/tasks/assign", body, wave_id=wave["id"])

    def pick_of(self, task_no):
        picks = self.client.ok("GET", query("/picks", keyword=task_no))
        (pick,) = [p for p in picks if p["task_no"] == task_no]
        return self.client.ok("GET", f"/picks/{pick['id']}")

    def confirm(self, pick_id, task_id, items):
        return self.write("confirm", "POST", f"/picks/{pick_id}/confirm", {"items": items},
                          pick_id=pick_id, task_id=task_id)

    @staticmethod
    def full_pick(pick, short=0):
        """Every line picked as planned; `short` pieces missing on the first line."""
        lines = []
        for n, item in enumerate(pick["items"]):
            missing = min(short, item["qty_plan"]) if n == 0 else 0
            lines.append({"id": item["id"], "qty_done": item["qty_plan"] - missing, "qty_short": missing})
        return lines

    # ---- loading and the road ----

    def verify(self, task_id, qty):
        return self.write("verify", "POST", f"/loads/{task_id}/verify", {"qty": qty, "checker": "复核员"},
                          task_id=task_id)

    def dispatch_body(self, layer):
        body = {"seal_no": "FQ-0001"}
        if DISPATCH_TEMPERATURE[layer] is not None:
            body["temp_out"] = DISPATCH_TEMPERATURE[layer]
        return body

    def dispatch(self, task_id, layer):
        return self.write("dispatch", "POST", f"/loads/{task_id}/dispatch", self.dispatch_body(layer),
                          task_id=task_id)

    def punch(self, task_id, store_id, arrive_at=""):
        return self.write("punch", "POST", "/tracks/punch",
                          {"task_id": task_id, "store_id": store_id, "arrive_at": arrive_at, "temp": 3.0},
                          task_id=task_id, store_id=store_id)

    @staticmethod
    def sign_body(task_id, store_id, expected, short=0, damage=0, lent=0, returned=0):
        return {"task_id": task_id, "store_id": store_id, "qty_recv": expected - short - damage,
                "short_qty": short, "damage_qty": damage, "reject_qty": 0,
                "crate_lent": lent, "crate_returned": returned, "receiver": "收货员"}

    def sign(self, body):
        return self.write("sign", "POST", "/signs", body, task_id=body["task_id"], store_id=body["store_id"])

    def diffs_of(self, store_id, sign_no):
        rows = self.client.ok("GET", query("/signs/diffs", store_id=store_id))
        return [d for d in rows if d["sign_no"] == sign_no]

    def handle_diff(self, diff_id):
        return self.write("handle", "POST", f"/signs/diffs/{diff_id}/handle", {"result": "已补货", "remark": ""},
                          diff_id=diff_id)

    def return_crates(self, store_id, qty, month):
        return self.write("crates", "POST", "/crates/return", {"store_id": store_id, "qty": qty, "month": month},
                          store_id=store_id, qty=qty, month=month)

    # ---- stock ----

    def stock_in(self, sku_id, qty, batch_no):
        return self.write("stock_in", "POST", "/stock/in",
                          {"sku_id": sku_id, "qty": qty, "batch_no": batch_no, "location": "常温区 Z-01"},
                          sku_id=sku_id, qty=qty, batch_no=batch_no)

    def batch(self, batch_no):
        rows = self.client.ok("GET", query("/stock", keyword=batch_no, page_size=200))["list"]
        (row,) = [r for r in rows if r["batch_no"] == batch_no]
        return row

    # ---- freight ----

    def generate_freight(self, period, stores):
        return self.write("freight", "POST", "/freight/generate", {"period": period}, period=period,
                          stores=sorted(stores))

    def freight_rows(self, period):
        return self.client.ok("GET", query("/freight", period=period))["list"]

    def pay(self, freight_id, amount):
        return self.write("payment", "POST", f"/freight/{freight_id}/payment",
                          {"amount": amount, "method": "转账", "voucher_no": "PZ-1"},
                          freight_id=freight_id, amount=amount)


class Delivery:
    """One cycle of one line and date: its orders, waves and tasks as far as it has gone."""

    def __init__(self, steps, line_id, layers, qty, date=None, stores=None):
        self.steps = steps
        self.line_id = line_id
        self.layers = layers
        self.qty = qty
        self.date = date or fresh_date()
        self.stores = stores or steps.world.stores_by_line[line_id]
        self.orders = []  # (order id, store id)
        self.tasks = []   # dicts: id, no, layer, qty, pick

    def order_all(self, review=True):
        for store in self.stores:
            made = self.steps.order(store, self.date, self.steps.items(self.layers, self.qty))
            self.orders.append((made["id"], store))
            if review:
                self.steps.review(made["id"])
        return self

    def plan(self):
        self.steps.generate(self.date)
        for wave in self.steps.waves(self.date):
            if wave["line_id"] == self.line_id and wave["status"] == "待排车":
                made = self.steps.assign(wave)
                self.tasks.append({"id": made["task_id"], "no": made["task_no"], "layer": wave["temp_layer"],
                                   "qty": wave["total_qty"]})
        return self

    def pick(self, short=0):
        for task in self.tasks:
            task["pick"] = self.steps.pick_of(task["no"])
            self.steps.confirm(task["pick"]["pick"]["id"], task["id"], Steps.full_pick(task["pick"], short))
        return self

    def load(self):
        for task in self.tasks:
            self.steps.verify(task["id"], task["qty"])
            self.steps.dispatch(task["id"], task["layer"])
        return self

    def punch(self, arrive_at=""):
        for task in self.tasks:
            for store in self.stores:
                self.steps.punch(task["id"], store, arrive_at)
        return self

    def to_road(self, arrive_at=""):
        return self.order_all().plan().pick().load().punch(arrive_at)
