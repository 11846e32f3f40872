"""Crash safety: a mixed write load over the whole delivery cycle, SIGKILL at a random moment, and
the database file examined while the program is down.

Each round starts the program on the data of the rounds before, runs the load, kills the program
and checks that the file is sound, that every write answered with code 0 is there, and that no
operation is visible half-written.
"""
import collections
import random
import threading
import time

from cycle import AMBIENT, CHILLED, FROZEN, Delivery, Steps, World, month_of
from program import Client, Program, ServerGone

WORKERS = 6
KILL_AFTER = (0.4, 2.5)  # seconds of load before the kill
LAYER_SETS = ([AMBIENT], [AMBIENT, CHILLED], [CHILLED, FROZEN], [AMBIENT, CHILLED, FROZEN])


class Journal:
    """Every write of every round: noted before it is sent, acknowledged when its success arrives."""

    def __init__(self):
        self.entries = []
        self.lock = threading.Lock()

    def begin(self, kind, facts):
        entry = {"kind": kind, "facts": facts, "acked": False, "answer": None}
        with self.lock:
            self.entries.append(entry)
        return entry

    def ack(self, entry, answer):
        entry["answer"] = answer
        entry["acked"] = True

    def of(self, kind, acked=True):
        return [e for e in self.entries if e["kind"] == kind and e["acked"] == acked]


def one_cycle(steps, rng, label):
    """One line's day: orders (one edited, one withdrawn), waves, tasks, picking, loading, the road,
    sign-offs with discrepancies and crates, a crate return, and now and then freight and a payment."""
    world = steps.world
    line = rng.choice(world.lines)
    layers = rng.choice(LAYER_SETS)
    qty = rng.randint(2, 6)
    delivery = Delivery(steps, line, layers, qty)
    stores = delivery.stores
    # Stock first, so that picking never runs short whatever the other workers take.
    for n, layer in enumerate(layers):
        steps.stock_in(world.sku_by_layer[layer], qty * len(stores) + 5, f"{label}-{n}")

    extra = steps.order(stores[0], delivery.date, steps.items(layers, qty))
    choice = rng.randrange(3)
    if choice == 0:
        steps.edit(extra["id"], delivery.date, steps.items(layers[:1], qty + 1))
        steps.review(extra["id"], "reject")
    elif choice == 1:
        steps.delete(extra["id"])
    else:
        steps.review(extra["id"], "reject")
        steps.delete(extra["id"])

    delivery.order_all().plan().pick(short=rng.choice((0, 0, 1))).load().punch(f"{delivery.date} 09:00:00")
    signed_stores = set()
    for task in delivery.tasks:
        for store in stores:
            body = Steps.sign_body(task["id"], store, qty, short=rng.choice((0, 1)), damage=rng.choice((0, 0, 1)),
                                   lent=rng.randint(0, 4), returned=rng.randint(0, 3))
            signed = steps.sign(body)
            signed_stores.add(store)
            if rng.random() < 0.5:
                for diff in steps.diffs_of(store, signed["sign_no"])[:1]:
                    steps.handle_diff(diff["id"])
    steps.return_crates(rng.choice(stores), rng.randint(1, 3), month_of(delivery.date))

    if rng.random() < 0.35:
        period = month_of(delivery.date)
        steps.generate_freight(period, signed_stores)
        payable = [f for f in steps.freight_rows(period) if f["status"] in ("待确认", "已对账", "部分回款")]
        if payable:
            steps.pay(rng.choice(payable)["id"], round(rng.uniform(0.5, 20), 2))


class Load:
    """The workers of one round; each runs cycles until the program goes away."""

    def __init__(self, program, world, journal, round_no, seed):
        self.program = program
        self.world = world
        self.journal = journal
        self.round_no = round_no
        self.seed = seed
        self.faults = []
        self.cycles = 0
        self.lock = threading.Lock()

    def work(self, worker):
        rng = random.Random(f"{self.seed}-{self.round_no}-{worker}")
        try:
            steps = Steps(Client(self.program.port).signed_in(), self.world, self.journal)
            n = 0
            while True:
                one_cycle(steps, rng, f"R{self.round_no}-{worker}-{n}")
                n += 1
                with self.lock:
                    self.cycles += 1
        except ServerGone:
            return
        except Exception as e:  # a refusal, or an answer of the wrong shape: the round fails with it
            with self.lock:
                self.faults.append(f"worker {worker}: {type(e).__name__}: {e}")

    def run(self, seconds):
        threads = [threading.Thread(target=self.work, args=(w,), daemon=True) for w in range(WORKERS)]
        for t in threads:
            t.start()
        time.sleep(seconds)
        if self.program.process.poll() is not None:
            self.faults.append(f"the program ended by itself with {self.program.process.returncode}")
        self.program.kill()
        for t in threads:
            t.join(timeout=60)
            if t.is_alive():
                self.faults.append("a worker still waits after the kill")


# ---- what the file must show ----

def scalar(db, sql, *args):
    return db.execute(sql, args).fetchone()[0]


class Baseline:
    """The demonstration data as first started: only rows after it are held to the invariants."""

    TABLES = ("order_h", "order_d", "wave", "wave_order", "task", "pick", "load_record", "track", "sign", "diff",
              "stock", "stock_flow", "freight", "payment")

    def __init__(self, db):
        self.max_id = {t: scalar(db, f"SELECT COALESCE(MAX(id),0) FROM {t}") for t in self.TABLES}
        self.crates = crate_totals(db)
        self.stock = dict(db.execute("SELECT sku_id,SUM(qty) FROM stock WHERE is_deleted=0 GROUP BY sku_id"))
        self.paid = dict(db.execute("SELECT id,paid_amount FROM freight"))


def crate_totals(db):
    return {(r["store_id"], r["month"]): (r["lent"], r["returned"])
            for r in db.execute("SELECT store_id,month,SUM(lent) AS lent,SUM(returned) AS returned FROM crate "
                                "WHERE is_deleted=0 GROUP BY store_id,month")}


# Rows of new records that break an invariant, each query naming what a row of its answer means.
INVARIANTS = [
    ("a live order without its lines, or with totals other than its lines'",
     "SELECT o.id FROM order_h o WHERE o.id>:order_h AND o.is_deleted=0 AND "
     "(o.total_qty,o.cold_qty,o.normal_qty) IS NOT (SELECT SUM(qty),"
     "SUM(CASE WHEN temp_layer<>'常温' THEN qty ELSE 0 END),SUM(CASE WHEN temp_layer='常温' THEN qty ELSE 0 END) "
     "FROM order_d d WHERE d.order_id=o.id AND d.is_deleted=0)"),
    ("a deleted order with live lines",
     "SELECT DISTINCT o.id FROM order_h o JOIN order_d d ON d.order_id=o.id AND d.is_deleted=0 "
     "WHERE o.id>:order_h AND o.is_deleted=1"),
    ("a wave without its orders, or with totals other than its orders'",
     "SELECT w.id FROM wave w WHERE w.id>:wave AND w.is_deleted=0 AND (w.total_qty,w.order_count) IS NOT "
     "(SELECT SUM(qty),COUNT(DISTINCT order_id) FROM wave_order wo WHERE wo.wave_id=w.id AND wo.is_deleted=0)"),
    ("a wave row whose pieces differ from its order's lines of the layer",
     "SELECT wo.id FROM wave_order wo WHERE wo.id>:wave_order AND wo.is_deleted=0 AND wo.qty IS NOT "
     "(SELECT SUM(d.qty) FROM order_d d WHERE d.order_id=wo.order_id AND d.temp_layer=wo.temp_layer "
     "AND d.is_deleted=0)"),
    ("an order converted without a wave for each of its layers, or in a wave but not converted",
     "SELECT o.id FROM order_h o WHERE o.id>:order_h AND o.is_deleted=0 AND ("
     "(o.status='已转波次') <> EXISTS(SELECT 1 FROM wave_order wo WHERE wo.order_id=o.id AND wo.is_deleted=0) "
     "OR (o.status='已转波次' AND EXISTS(SELECT 1 FROM order_d d WHERE d.order_id=o.id AND d.is_deleted=0 "
     "AND NOT EXISTS(SELECT 1 FROM wave_order wo WHERE wo.order_id=o.id AND wo.temp_layer=d.temp_layer "
     "AND wo.is_deleted=0))))"),
    ("an order layer in two waves",
     "SELECT order_id FROM wave_order WHERE id>:wave_order AND is_deleted=0 GROUP BY order_id,temp_layer "
     "HAVING COUNT(1)>1"),
    ("a wave whose status disagrees with its tasks",
     "SELECT w.id FROM wave w WHERE w.id>:wave AND w.is_deleted=0 AND "
     "(SELECT COUNT(1) FROM task t WHERE t.wave_id=w.id AND t.is_deleted=0) <> (w.status='已排车')"),
    ("a task without exactly one pick list of its pieces",
     "SELECT t.id FROM task t WHERE t.id>:task AND t.is_deleted=0 AND ("
     "(SELECT COUNT(1) FROM pick p WHERE p.task_id=t.id AND p.is_deleted=0) <> 1 "
     "OR t.qty IS NOT (SELECT SUM(i.qty_plan) FROM pick p JOIN pick_item i ON i.pick_id=p.id AND i.is_deleted=0 "
     "WHERE p.task_id=t.id AND p.is_deleted=0) "
     "OR t.qty IS NOT (SELECT p.qty_plan FROM pick p WHERE p.task_id=t.id AND p.is_deleted=0) "
     "OR t.qty IS NOT (SELECT w.total_qty FROM wave w WHERE w.id=t.wave_id))"),
    ("a pick confirmed without its task moving on or its stock leaving, or the other way round",
     "SELECT p.id FROM pick p JOIN task t ON t.id=p.task_id WHERE p.id>:pick AND p.is_deleted=0 AND ("
     "(p.status IN ('已完成','缺品完成')) <> (t.status<>'待拣货') "
     "OR p.qty_done <> (SELECT COALESCE(SUM(qty_done),0) FROM pick_item i WHERE i.pick_id=p.id AND i.is_deleted=0) "
     "OR p.qty_done <> -(SELECT COALESCE(SUM(qty),0) FROM stock_flow f WHERE f.id>:stock_flow AND f.task_id=t.id "
     "AND f.type='出库'))"),
    ("a task whose status disagrees with its load record",
     "SELECT t.id FROM task t WHERE t.id>:task AND t.is_deleted=0 AND ("
     "(SELECT COUNT(1) FROM load_record r WHERE r.task_id=t.id AND r.is_deleted=0) <> "
     "(t.status IN ('待发车','配送中','已完成')) "
     "OR (t.status='待发车' AND NOT EXISTS(SELECT 1 FROM load_record r WHERE r.task_id=t.id AND r.status='待发车')) "
     "OR (t.status IN ('配送中','已完成') AND NOT EXISTS(SELECT 1 FROM load_record r WHERE r.task_id=t.id "
     "AND r.status='已发车' AND r.dispatched_at=t.dispatch_at AND t.dispatch_at<>'')))"),
    ("two arrival records of one task and store, or one for a task not on the road",
     "SELECT r.task_id FROM track r JOIN task t ON t.id=r.task_id WHERE r.id>:track AND r.is_deleted=0 "
     "GROUP BY r.task_id,r.store_id HAVING COUNT(1)>1 OR MAX(t.status NOT IN ('配送中','已完成'))"),
    ("a sign-off without its discrepancies, or whose pieces do not add up",
     "SELECT g.id FROM sign g WHERE g.id>:sign AND g.is_deleted=0 AND ("
     "(SELECT COUNT(1) FROM diff d WHERE d.sign_id=g.id AND d.is_deleted=0) <> "
     "(g.short_qty>0)+(g.damage_qty>0)+(g.reject_qty>0) "
     "OR g.short_qty <> (SELECT COALESCE(SUM(qty),0) FROM diff d WHERE d.sign_id=g.id AND d.type='少货') "
     "OR g.damage_qty <> (SELECT COALESCE(SUM(qty),0) FROM diff d WHERE d.sign_id=g.id AND d.type='破损') "
     "OR g.reject_qty <> (SELECT COALESCE(SUM(qty),0) FROM diff d WHERE d.sign_id=g.id AND d.type='拒收') "
     "OR g.qty_recv+g.short_qty+g.damage_qty+g.reject_qty <> g.qty_plan)"),
    ("two sign-offs of one task and store",
     "SELECT task_id FROM sign WHERE id>:sign AND is_deleted=0 GROUP BY task_id,store_id HAVING COUNT(1)>1"),
    ("a task on the road whose completion disagrees with its sign-offs",
     "SELECT t.id FROM task t WHERE t.id>:task AND t.is_deleted=0 AND t.status IN ('配送中','已完成') AND "
     "(t.status='已完成') <> ((SELECT COUNT(DISTINCT store_id) FROM sign g WHERE g.task_id=t.id AND g.is_deleted=0) "
     "= (SELECT COUNT(DISTINCT o.store_id) FROM wave_order wo JOIN order_h o ON o.id=wo.order_id "
     "WHERE wo.wave_id=t.wave_id AND wo.is_deleted=0))"),
    ("a crate ledger row whose difference is not lent less returned, or two rows of one store and month",
     "SELECT store_id FROM crate WHERE is_deleted=0 GROUP BY store_id,month "
     "HAVING COUNT(1)>1 OR MAX(diff<>lent-returned)"),
    ("two freight rows of one store and period",
     "SELECT store_id FROM freight WHERE is_deleted=0 GROUP BY store_id,period HAVING COUNT(1)>1"),
    ("a stock batch below zero", "SELECT id FROM stock WHERE is_deleted=0 AND qty<0"),
    ("a payment whose freight row does not carry it",
     "SELECT f.id FROM freight f JOIN payment p ON p.freight_id=f.id AND p.id>:payment "
     "GROUP BY f.id HAVING f.paid_at <> MAX(p.paid_at) OR f.status NOT IN ('部分回款','已回款')"),
]


def check_invariants(db, base):
    problems = []
    for meaning, sql in INVARIANTS:
        rows = [r[0] for r in db.execute(sql, base.max_id).fetchall()]
        if rows:
            problems.append(f"{meaning}: {rows[:10]}")

    # Stock moves only with its flow row.
    flows = dict(db.execute("SELECT sku_id,SUM(qty) FROM stock_flow WHERE id>? GROUP BY sku_id",
                            (base.max_id["stock_flow"],)))
    now = dict(db.execute("SELECT sku_id,SUM(qty) FROM stock WHERE is_deleted=0 GROUP BY sku_id"))
    for sku in set(now) | set(base.stock):
        moved = now.get(sku, 0) - base.stock.get(sku, 0)
        if moved != flows.get(sku, 0):
            problems.append(f"SKU {sku}: stock moved by {moved} but its flow rows say {flows.get(sku, 0)}")

    # A part payment leaves the sum of the payments; only the full one is capped at the total.
    for r in db.execute("SELECT f.id,f.paid_amount,SUM(p.amount) AS amounts FROM freight f JOIN payment p "
                        "ON p.freight_id=f.id AND p.id>? WHERE f.status='部分回款' GROUP BY f.id",
                        (base.max_id["payment"],)):
        expected = base.paid.get(r["id"], 0) + r["amounts"]
        if abs(r["paid_amount"] - expected) > 0.005:
            problems.append(f"freight {r['id']}: paid {r['paid_amount']} after payments to {expected:.2f}")
    return problems


def check_acknowledged(db, base, journal):
    """Every write answered with code 0 is in the file."""
    problems = []

    def expect(condition, what, entry):
        if not condition:
            problems.append(f"acknowledged {entry['kind']} lost: {what} ({entry['facts']}, answer {entry['answer']})")

    def one(sql, *args):
        return db.execute(sql, args).fetchone()

    for e in journal.of("order"):
        row = one("SELECT order_no,store_id,order_date FROM order_h WHERE id=?", e["answer"]["id"])
        expect(row is not None and tuple(row) == (e["answer"]["order_no"], e["facts"]["store_id"], e["facts"]["date"]),
               "order", e)
    for e in journal.of("review"):
        status = (one("SELECT status FROM order_h WHERE id=?", e["facts"]["order_id"]) or [None])[0]
        expect(status in (("已审核", "已转波次") if e["facts"]["action"] == "approve" else ("已驳回",)), "review", e)
    for e in journal.of("edit"):
        total = (one("SELECT total_qty FROM order_h WHERE id=?", e["facts"]["order_id"]) or [None])[0]
        expect(total == e["facts"]["qty"], "edited lines", e)
    for e in journal.of("delete"):
        expect(one("SELECT 1 FROM order_h WHERE id=? AND is_deleted=1", e["facts"]["order_id"]), "deletion", e)
    for e in journal.of("waves"):
        made = scalar(db, "SELECT COUNT(1) FROM wave WHERE wave_date=? AND is_deleted=0", e["facts"]["date"])
        expect(made == e["answer"]["created"], "waves", e)
    for e in journal.of("assign"):
        expect(one("SELECT 1 FROM task t JOIN wave w ON w.id=t.wave_id WHERE t.id=? AND w.id=? AND w.status='已排车'",
                   e["answer"]["task_id"], e["facts"]["wave_id"]), "task", e)
    for e in journal.of("confirm"):
        expect(one("SELECT 1 FROM pick WHERE id=? AND status IN ('已完成','缺品完成')", e["facts"]["pick_id"]),
               "pick confirmation", e)
    for e in journal.of("verify"):
        expect(one("SELECT 1 FROM load_record WHERE task_id=? AND is_deleted=0", e["facts"]["task_id"]),
               "load check", e)
    for e in journal.of("dispatch"):
        expect(one("SELECT 1 FROM task WHERE id=? AND status IN ('配送中','已完成')", e["facts"]["task_id"]),
               "dispatch", e)
    for e in journal.of("punch"):
        expect(one("SELECT 1 FROM track WHERE task_id=? AND store_id=? AND is_deleted=0",
                   e["facts"]["task_id"], e["facts"]["store_id"]), "arrival", e)
    for e in journal.of("sign"):
        expect(one("SELECT 1 FROM sign WHERE sign_no=? AND task_id=? AND store_id=? AND is_deleted=0",
                   e["answer"]["sign_no"], e["facts"]["task_id"], e["facts"]["store_id"]), "sign-off", e)
    for e in journal.of("handle"):
        expect(one("SELECT 1 FROM diff WHERE id=? AND handle_status='已处理'", e["facts"]["diff_id"]), "handling", e)
    for e in journal.of("stock_in"):
        found = one("SELECT (SELECT COUNT(1) FROM stock WHERE batch_no=?1 AND id>?2),"
                    "(SELECT COUNT(1) FROM stock_flow WHERE batch_no=?1 AND type='入库' AND qty=?3 AND id>?4)",
                    e["facts"]["batch_no"], base.max_id["stock"], e["facts"]["qty"], base.max_id["stock_flow"])
        expect(tuple(found) == (1, 1), "receipt", e)
    for e in journal.of("freight"):
        for store in e["facts"]["stores"]:
            expect(one("SELECT 1 FROM freight WHERE store_id=? AND period=? AND is_deleted=0", store,
                       e["facts"]["period"]), f"freight of store {store}", e)
    problems += check_counted(db, base, journal)
    return problems


def check_counted(db, base, journal):
    """Postings that add up: each acknowledged one counted, each unanswered one at most once."""
    problems = []
    payments = dict(db.execute("SELECT freight_id,COUNT(1) FROM payment WHERE id>? GROUP BY freight_id",
                               (base.max_id["payment"],)))
    sent = collections.Counter(e["facts"]["freight_id"] for e in journal.of("payment"))
    unanswered = collections.Counter(e["facts"]["freight_id"] for e in journal.of("payment", acked=False))
    for freight in set(payments) | set(sent):
        if not sent[freight] <= payments.get(freight, 0) <= sent[freight] + unanswered[freight]:
            problems.append(f"freight {freight}: {payments.get(freight, 0)} payment rows for {sent[freight]} "
                            f"acknowledged and {unanswered[freight]} unanswered payments")

    # Crates: sign-offs post with their own row (checked exactly); returns are known only from the journal.
    lent_by_signs = collections.Counter()
    returned_by_signs = collections.Counter()
    for r in db.execute("SELECT g.store_id,substr(t.task_date,1,7) AS month,g.crate_lent,g.crate_returned "
                        "FROM sign g JOIN task t ON t.id=g.task_id WHERE g.id>? AND g.is_deleted=0",
                        (base.max_id["sign"],)):
        lent_by_signs[(r["store_id"], r["month"])] += r["crate_lent"]
        returned_by_signs[(r["store_id"], r["month"])] += r["crate_returned"]
    returns = collections.Counter()
    returns_unanswered = collections.Counter()
    for e in journal.entries:
        if e["kind"] == "crates":
            key = (e["facts"]["store_id"], e["facts"]["month"])
            (returns if e["acked"] else returns_unanswered)[key] += e["facts"]["qty"]
    now = crate_totals(db)
    for key in set(now) | set(base.crates):
        lent, returned = now.get(key, (0, 0))
        lent0, returned0 = base.crates.get(key, (0, 0))
        if lent - lent0 != lent_by_signs[key]:
            problems.append(f"crates of store/month {key}: {lent - lent0} lent, the sign-offs say {lent_by_signs[key]}")
        back = returned - returned0 - returned_by_signs[key]
        if not returns[key] <= back <= returns[key] + returns_unanswered[key]:
            problems.append(f"crates of store/month {key}: {back} returned outside sign-offs, {returns[key]} "
                            f"acknowledged and {returns_unanswered[key]} unanswered")
    return problems


def examine(program, base, journal):
    db = program.open_database()
    try:
        integrity = [r[0] for r in db.execute("PRAGMA integrity_check")]
        if integrity != ["ok"]:
            return [f"integrity_check: {integrity[:10]}"]
        return check_invariants(db, base) + check_acknowledged(db, base, journal)
    finally:
        db.close()


def run(binary, workdir, rounds, seed, report):
    """Raises AssertionError naming what a round found; `report` receives one line per round."""
    program = Program(binary, workdir)
    journal = Journal()
    rng = random.Random(seed)
    try:
        program.start()
        world = World(Client(program.port).signed_in())
        program.stop()
        db = program.open_database()
        base = Baseline(db)
        db.close()

        for round_no in range(1, rounds + 1):
            program.start()
            load = Load(program, world, journal, round_no, seed)
            seconds = rng.uniform(*KILL_AFTER)
            load.run(seconds)
            problems = load.faults + examine(program, base, journal)
            acked = sum(e["acked"] for e in journal.entries)
            report(f"crash round {round_no}: killed after {seconds:.2f} s, {load.cycles} cycles finished, "
                   f"{acked} acknowledged writes so far")
            if problems:
                raise AssertionError(f"crash round {round_no}:\n  " + "\n  ".join(problems) +
                                     f"\nprogram log:\n{program.log_tail()}")

        # The killed file still starts and serves what it acknowledged.
        program.start()
        client = Client(program.port).signed_in()
        deleted = {e["facts"]["order_id"] for e in journal.entries if e["kind"] == "delete"}
        kept = [e["answer"]["id"] for e in journal.of("order") if e["answer"]["id"] not in deleted]
        for order_id in kept[-5:]:
            client.ok("GET", f"/orders/{order_id}")
        program.stop()
    finally:
        program.ensure_down()
