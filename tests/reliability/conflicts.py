"""Conflicting requests raced through the real listener: each trial builds its records through the
API, opens one connection per racer, releases the requests together at a barrier, then holds the
answers and the database (read beside the running program) to what the pair allows: exactly one
wins where one must, and nothing is lost where both count.
"""
import collections
import random
import sqlite3
import threading

from cycle import AMBIENT, CHILLED, FROZEN, Delivery, Steps, World, fresh_date, fresh_month_date, month_of, query
from program import Client, Program, Refused, ServerGone

NOT_FOUND_ORDER = (404, "要货单不存在")


def race(client, requests):
    """Sends (method, path, body) requests at once; answers (status, envelope) in their order."""
    barrier = threading.Barrier(len(requests))
    answers = [None] * len(requests)

    def racer(i, method, path, body):
        try:
            conn = client.connect()
            barrier.wait(timeout=30)
            answers[i] = client.send(conn, method, path, body)
        except Exception as e:  # handed to the trial below
            barrier.abort()
            answers[i] = e

    threads = [threading.Thread(target=racer, args=(i, *r)) for i, r in enumerate(requests)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a in answers:
        if isinstance(a, Exception):
            raise a
    return answers


def won(answer):
    return answer[0] == 200 and answer[1]["code"] == 0


def describe(answers):
    return "; ".join(f"{s} {e.get('message')}" for s, e in answers)


def one_winner(answers, *refusals):
    """Exactly one success; each other answer is its request's refusal (status, message). The winner's index."""
    winners = [i for i, a in enumerate(answers) if won(a)]
    assert len(winners) == 1, f"{len(winners)} successes: {describe(answers)}"
    for i, (status, envelope) in enumerate(answers):
        if i != winners[0]:
            assert (status, envelope["message"]) == refusals[i], \
                f"request {i + 1} answered {status} {envelope['message']}, expected {refusals[i]}"
    return winners[0]


def all_won(answers):
    assert all(won(a) for a in answers), f"not every request succeeded: {describe(answers)}"


class Trial:
    def __init__(self, client, world, db, rng):
        self.client = client
        self.world = world
        self.steps = Steps(client, world)
        self.db = db
        self.rng = rng

    def race(self, *requests):
        return race(self.client, requests)

    def rows(self, sql, *args):
        return [tuple(r) for r in self.db.execute(sql, args).fetchall()]

    def value(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def line(self, stores=1):
        return self.rng.choice([line for line in self.world.lines if len(self.world.stores_by_line[line]) >= stores])

    def order(self, items):
        store = self.world.stores_by_line[self.line()][0]
        return self.steps.order(store, fresh_date(), items)["id"]

    def lines_of(self, order_id):
        return sorted(self.rows("SELECT sku_id,qty FROM order_d WHERE order_id=? AND is_deleted=0", order_id))

    def delivery(self, layers=(AMBIENT,), qty=3, stores=1, date=None):
        line = self.line(stores)
        return Delivery(self.steps, line, list(layers), qty, date, self.world.stores_by_line[line][:stores])


def as_lines(items):
    return sorted((i["sku_id"], i["qty"]) for i in items)


# ---- orders ----

def review_against_review(t):
    order = t.order(t.steps.items([AMBIENT], 3))
    path = f"/orders/{order}/review"
    answers = t.race(("POST", path, {"action": "approve"}), ("POST", path, {"action": "reject"}))
    refusal = (400, "该要货单不是待审核状态")
    winner = one_winner(answers, refusal, refusal)
    assert t.value("SELECT status FROM order_h WHERE id=?", order) == ("已审核", "已驳回")[winner]
    return ("approve", "reject")[winner]


def review_against_edit(t):
    before = t.steps.items([AMBIENT], 3)
    order = t.order(before)
    edited = t.steps.items([AMBIENT, CHILLED], 5)
    date = t.value("SELECT order_date FROM order_h WHERE id=?", order)
    answers = t.race(("POST", f"/orders/{order}/review", {"action": "approve"}),
                     ("PUT", f"/orders/{order}", {"order_date": date, "items": edited}))
    assert won(answers[0]), f"the review failed: {describe(answers)}"
    if not won(answers[1]):
        assert answers[1][0] == 400 and answers[1][1]["message"] == "只有待审核的要货单可以编辑", describe(answers)
    status, total = t.rows("SELECT status,total_qty FROM order_h WHERE id=?", order)[0]
    assert status == "已审核", status
    expected = edited if won(answers[1]) else before
    assert t.lines_of(order) == as_lines(expected), f"lines {t.lines_of(order)} after {describe(answers)}"
    assert total == sum(i["qty"] for i in expected)
    return "edit then review" if won(answers[1]) else "review first"


def review_against_deletion(t):
    order = t.order(t.steps.items([AMBIENT], 3))
    answers = t.race(("POST", f"/orders/{order}/review", {"action": "approve"}), ("DELETE", f"/orders/{order}", None))
    winner = one_winner(answers, NOT_FOUND_ORDER, (400, "已审核或已转波次的要货单不能删除"))
    deleted, status = t.rows("SELECT is_deleted,status FROM order_h WHERE id=?", order)[0]
    assert (deleted, status) == ((0, "已审核"), (1, "待审核"))[winner], (deleted, status)
    assert (t.lines_of(order) == []) == (winner == 1)
    return ("review", "deletion")[winner]


def edit_against_deletion(t):
    order = t.order(t.steps.items([AMBIENT], 3))
    date = t.value("SELECT order_date FROM order_h WHERE id=?", order)
    answers = t.race(("PUT", f"/orders/{order}", {"order_date": date, "items": t.steps.items([CHILLED], 4)}),
                     ("DELETE", f"/orders/{order}", None))
    assert won(answers[1]), f"the deletion failed: {describe(answers)}"
    if not won(answers[0]):
        assert (answers[0][0], answers[0][1]["message"]) == NOT_FOUND_ORDER, describe(answers)
    assert t.value("SELECT is_deleted FROM order_h WHERE id=?", order) == 1
    assert t.lines_of(order) == [], f"a deleted order keeps live lines {t.lines_of(order)}"
    return "edit then deletion" if won(answers[0]) else "deletion first"


def edit_against_edit(t):
    order = t.order(t.steps.items([AMBIENT], 3))
    date = t.value("SELECT order_date FROM order_h WHERE id=?", order)
    first, second = t.steps.items([AMBIENT, CHILLED], 4), t.steps.items([FROZEN], 7)
    all_won(t.race(("PUT", f"/orders/{order}", {"order_date": date, "items": first}),
                   ("PUT", f"/orders/{order}", {"order_date": date, "items": second})))
    lines = t.lines_of(order)
    assert lines in (as_lines(first), as_lines(second)), f"the lines of both edits mixed: {lines}"
    assert t.value("SELECT total_qty FROM order_h WHERE id=?", order) == sum(q for _, q in lines)
    return "first last" if lines == as_lines(first) else "second last"


def deletion_against_deletion(t):
    order = t.order(t.steps.items([AMBIENT], 3))
    path = f"/orders/{order}"
    winner = one_winner(t.race(("DELETE", path, None), ("DELETE", path, None)), NOT_FOUND_ORDER, NOT_FOUND_ORDER)
    assert t.value("SELECT is_deleted FROM order_h WHERE id=?", order) == 1
    return f"deletion {winner + 1}"


# ---- waves, tasks, picks ----

def generations_of_one_date(t):
    date = fresh_date()
    deliveries = [t.delivery((AMBIENT, CHILLED), 2, stores=2, date=date).order_all() for _ in range(2)]
    shifts = ("早班", "早班") if t.rng.random() < 0.5 else ("早班", "晚班")
    answers = t.race(*[("POST", "/waves/generate", {"date": date, "shift": s}) for s in shifts])
    all_won(answers)
    made = [a[1]["data"]["created"] for a in answers]
    waves = t.value("SELECT COUNT(1) FROM wave WHERE wave_date=? AND is_deleted=0", date)
    assert sorted(m > 0 for m in made) == [False, True] and sum(made) == waves, f"answers {made}, {waves} waves"
    loser = made.index(0)
    assert answers[loser][1]["data"]["message"] == "当日没有可生成波次的已审核要货单", describe(answers)
    orders = [o for d in deliveries for o, _ in d.orders]
    marks = ",".join("?" * len(orders))
    twice = t.rows(f"SELECT order_id,temp_layer FROM wave_order WHERE order_id IN ({marks}) AND is_deleted=0 "
                   "GROUP BY order_id,temp_layer HAVING COUNT(1)<>1", *orders)
    assert not twice, f"order layers in two waves: {twice}"
    assert t.value(f"SELECT COUNT(1) FROM wave_order WHERE order_id IN ({marks}) AND is_deleted=0", *orders) == \
        2 * len(orders), "an order layer in no wave"
    left = t.rows(f"SELECT id FROM order_h WHERE id IN ({marks}) AND status<>'已转波次'", *orders)
    assert not left, f"orders left behind: {left}"
    return f"generation {2 - loser}" + (" (other shift)" if shifts[0] != shifts[1] else "")


def assignments_of_one_wave(t):
    d = t.delivery().order_all()
    t.steps.generate(d.date)
    (wave,) = t.steps.waves(d.date)
    bodies = [{"wave_id": wave["id"], "vehicle_id": t.world.vehicle_by_layer[AMBIENT], "driver_id": t.world.driver},
              {"wave_id": wave["id"], "vehicle_id": t.world.vehicle_by_layer[CHILLED], "driver_id": t.world.driver}]
    refusal = (400, "该波次已排车，请勿重复分配")
    winner = one_winner(t.race(*[("POST", "/tasks/assign", b) for b in bodies]), refusal, refusal)
    tasks = t.rows("SELECT id,vehicle_id FROM task WHERE wave_id=? AND is_deleted=0", wave["id"])
    assert len(tasks) == 1 and tasks[0][1] == bodies[winner]["vehicle_id"], tasks
    assert t.value("SELECT COUNT(1) FROM pick WHERE task_id=? AND is_deleted=0", tasks[0][0]) == 1
    return f"assignment {winner + 1}"


def stock_taken_for(t, task_id):
    return -t.value("SELECT COALESCE(SUM(qty),0) FROM stock_flow WHERE task_id=? AND type='出库'", task_id)


def confirmations_of_one_pick(t):
    d = t.delivery((AMBIENT, CHILLED), 4).order_all().plan()
    task = d.tasks[0]
    pick = t.steps.pick_of(task["no"])
    path = f"/picks/{pick['pick']['id']}/confirm"
    body = {"items": Steps.full_pick(pick)}
    refusal = (400, "该拣货任务已完成")
    winner = one_winner(t.race(("POST", path, body), ("POST", path, body)), refusal, refusal)
    assert stock_taken_for(t, task["id"]) == task["qty"], f"stock taken {stock_taken_for(t, task['id'])} times"
    return f"confirmation {winner + 1}"


def confirmations_of_one_short_pick(t):
    d = t.delivery((AMBIENT,), 4, stores=2).order_all().plan()
    task = d.tasks[0]
    pick = t.steps.pick_of(task["no"])
    path = f"/picks/{pick['pick']['id']}/confirm"
    body = {"items": Steps.full_pick(pick, short=1)}
    all_won(t.race(("POST", path, body), ("POST", path, body)))
    assert stock_taken_for(t, task["id"]) == task["qty"] - 1, f"stock taken: {stock_taken_for(t, task['id'])}"
    assert t.value("SELECT status FROM pick WHERE id=?", pick["pick"]["id"]) == "缺品完成"
    return "both"


def short_against_full_confirmation(t):
    """The full confirmation always stands; the short one counts only when it came first, and then
    the full one takes just the missing pieces."""
    d = t.delivery((AMBIENT,), 4, stores=2).order_all().plan()
    task = d.tasks[0]
    pick = t.steps.pick_of(task["no"])
    path = f"/picks/{pick['pick']['id']}/confirm"
    answers = t.race(("POST", path, {"items": Steps.full_pick(pick, short=1)}),
                     ("POST", path, {"items": Steps.full_pick(pick)}))
    assert won(answers[1]), f"the full confirmation failed: {describe(answers)}"
    if not won(answers[0]):
        assert (answers[0][0], answers[0][1]["message"]) == (400, "该拣货任务已完成"), describe(answers)
    assert stock_taken_for(t, task["id"]) == task["qty"], f"stock taken: {stock_taken_for(t, task['id'])}"
    assert t.value("SELECT status FROM pick WHERE id=?", pick["pick"]["id"]) == "已完成"
    return "short, then full" if won(answers[0]) else "full first"


def load_checks_of_one_task(t):
    d = t.delivery().order_all().plan().pick()
    task = d.tasks[0]
    path = f"/loads/{task['id']}/verify"
    refusal = (400, "当前任务不在待装车状态")
    winner = one_winner(t.race(("POST", path, {"qty": task["qty"]}), ("POST", path, {"qty": task["qty"]})),
                        refusal, refusal)
    assert t.value("SELECT COUNT(1) FROM load_record WHERE task_id=? AND is_deleted=0", task["id"]) == 1
    return f"check {winner + 1}"


def dispatches_of_one_task(t):
    d = t.delivery((CHILLED,)).order_all().plan().pick()
    task = d.tasks[0]
    t.steps.verify(task["id"], task["qty"])
    path = f"/loads/{task['id']}/dispatch"
    body = t.steps.dispatch_body(task["layer"])
    refusal = (400, "当前任务不在待发车状态")
    winner = one_winner(t.race(("POST", path, body), ("POST", path, body)), refusal, refusal)
    assert t.rows("SELECT status FROM load_record WHERE task_id=? AND is_deleted=0", task["id"]) == [("已发车",)]
    assert t.value("SELECT status FROM task WHERE id=?", task["id"]) == "配送中"
    return f"dispatch {winner + 1}"


# ---- the road ----

def first_punches(t):
    d = t.delivery().order_all().plan().pick().load()
    task, store = d.tasks[0], d.stores[0]
    body = {"task_id": task["id"], "store_id": store, "arrive_at": "", "temp": 3.0}
    all_won(t.race(("POST", "/tracks/punch", body), ("POST", "/tracks/punch", body)))
    records = t.value("SELECT COUNT(1) FROM track WHERE task_id=? AND store_id=? AND is_deleted=0", task["id"], store)
    assert records == 1, f"{records} arrival records"
    return "both"


def sign_offs_of_one_store(t):
    d = t.delivery(qty=4, date=fresh_month_date()).to_road()
    task, store = d.tasks[0], d.stores[0]
    bodies = [Steps.sign_body(task["id"], store, 4, short=1, lent=3, returned=1),
              Steps.sign_body(task["id"], store, 4, damage=2, lent=5, returned=0)]
    refusal = (400, "该门店本次任务已签收，请勿重复登记")
    winner = one_winner(t.race(*[("POST", "/signs", b) for b in bodies]), refusal, refusal)
    won_body = bodies[winner]
    signs = t.rows("SELECT id,short_qty,damage_qty FROM sign WHERE task_id=? AND store_id=? AND is_deleted=0",
                   task["id"], store)
    assert len(signs) == 1 and signs[0][1:] == (won_body["short_qty"], won_body["damage_qty"]), signs
    assert t.value("SELECT COUNT(1) FROM diff WHERE sign_id=?", signs[0][0]) == 1
    crates = t.rows("SELECT lent,returned FROM crate WHERE store_id=? AND month=? AND is_deleted=0", store,
                    month_of(d.date))
    assert crates == [(won_body["crate_lent"], won_body["crate_returned"])], crates
    assert t.value("SELECT status FROM task WHERE id=?", task["id"]) == "已完成"
    return f"sign-off {winner + 1}"


def handlings_of_one_discrepancy(t):
    d = t.delivery(qty=3).to_road()
    task, store = d.tasks[0], d.stores[0]
    signed = t.steps.sign(Steps.sign_body(task["id"], store, 3, short=1))
    (diff,) = t.steps.diffs_of(store, signed["sign_no"])
    path = f"/signs/diffs/{diff['id']}/handle"
    refusal = (400, "该差异已处理")
    winner = one_winner(t.race(("POST", path, {"result": "补货"}), ("POST", path, {"result": "免赔"})),
                        refusal, refusal)
    reason = t.value("SELECT reason FROM diff WHERE id=?", diff["id"])
    assert reason == ("补货", "免赔")[winner], reason
    return f"handling {winner + 1}"


def crate_postings_of_one_month(t):
    d = t.delivery(qty=2, date=fresh_month_date()).to_road()
    task, store = d.tasks[0], d.stores[0]
    month = month_of(d.date)
    all_won(t.race(("POST", "/signs", Steps.sign_body(task["id"], store, 2, lent=4, returned=1)),
                   ("POST", "/crates/return", {"store_id": store, "qty": 2, "month": month}),
                   ("POST", "/crates/return", {"store_id": store, "qty": 3, "month": month})))
    rows = t.rows("SELECT lent,returned,diff FROM crate WHERE store_id=? AND month=? AND is_deleted=0", store, month)
    assert rows == [(4, 6, -2)], f"crate rows {rows}"
    return "all"


# ---- freight ----

def freight_row(t):
    """A freight row of its own: one store's sign-off in a month no other trial delivers in."""
    d = t.delivery(qty=5, date=fresh_month_date())
    d.to_road(f"{d.date} 09:00:00")
    store = d.stores[0]
    for task in d.tasks:
        t.steps.sign(Steps.sign_body(task["id"], store, 5))
    period = month_of(d.date)
    t.steps.generate_freight(period, [store])
    (row,) = t.steps.freight_rows(period)
    return row


def reconciliation_against_payment(t):
    """A dispute against a full payment: one wins. Against a part payment the dispute always
    stands, and the payment counts when it came first."""
    row = freight_row(t)
    full = t.rng.random() < 0.5
    amount = row["total"] if full else round(row["total"] / 2, 2)
    answers = t.race(("POST", f"/freight/{row['id']}/reconcile", {"result": "diff"}),
                     ("POST", f"/freight/{row['id']}/payment", {"amount": amount, "method": "转账"}))
    disputed = (400, "该笔运费存在差异，请先完成差异复核")
    status, paid = t.rows("SELECT status,paid_amount FROM freight WHERE id=?", row["id"])[0]
    payments = t.value("SELECT COUNT(1) FROM payment WHERE freight_id=?", row["id"])
    if full:
        winner = one_winner(answers, (400, "该笔运费已回款，不能修改对账状态"), disputed)
        assert (status, payments) == (("差异待处理", 0), ("已回款", 1))[winner], (status, payments)
        return ("reconciliation", "payment")[winner]
    assert won(answers[0]), f"the reconciliation failed: {describe(answers)}"
    if not won(answers[1]):
        assert (answers[1][0], answers[1][1]["message"]) == disputed, describe(answers)
    paid_first = won(answers[1])
    assert (status, payments, round(paid, 2)) == ("差异待处理", int(paid_first), amount if paid_first else 0), \
        (status, payments, paid)
    return "part payment, then reconciliation" if paid_first else "reconciliation before a part payment"


def payments_of_one_row(t):
    row = freight_row(t)
    total = row["total"]
    capped = t.rng.random() < 0.5
    amounts = [round(total * 0.6, 2)] * 2 if capped else [round(total * 0.3, 2), round(total * 0.4, 2)]
    path = f"/freight/{row['id']}/payment"
    all_won(t.race(*[("POST", path, {"amount": a}) for a in amounts]))
    paid, status = t.rows("SELECT paid_amount,status FROM freight WHERE id=?", row["id"])[0]
    expected = (total, "已回款") if capped else (round(sum(amounts), 2), "部分回款")
    assert (round(paid, 2), status) == expected, f"paid {paid} {status}, expected {expected}"
    assert t.value("SELECT COUNT(1) FROM payment WHERE freight_id=?", row["id"]) == 2
    return "capped" if capped else "partial"


# ---- stock ----

def issues_of_one_batch(t):
    batch_no = f"CF-{fresh_date().replace('-', '')}"
    t.steps.stock_in(t.world.sku_by_layer[AMBIENT], 10, batch_no)
    batch = t.steps.batch(batch_no)
    body = {"stock_id": batch["id"], "qty": 6, "reason": "报损"}
    refusal = (400, "该批次库存不足，可用 4 件")
    winner = one_winner(t.race(("POST", "/stock/out", body), ("POST", "/stock/out", body)), refusal, refusal)
    assert t.value("SELECT qty FROM stock WHERE id=?", batch["id"]) == 4
    assert t.value("SELECT COUNT(1) FROM stock_flow WHERE batch_no=? AND qty=-6", batch_no) == 1
    return f"issue {winner + 1}"


# ---- numbering ----

def distinct_numbers(t):
    """Orders, counts, tasks with their pick lists, sign-offs, waves, and master records without a
    number of their own, created at once."""
    waiting = t.delivery((AMBIENT, CHILLED, FROZEN), 2).order_all()
    t.steps.generate(waiting.date)
    waves = t.steps.waves(waiting.date)
    road = t.delivery(qty=2, stores=2).to_road()
    dates = [t.delivery(qty=2).order_all().date for _ in range(2)]
    stock = {k["id"]: k["stock_qty"] for k in t.client.ok("GET", query("/skus", page_size=200))["list"]}
    skus = sorted(t.world.sku_by_layer.values())[:3]
    store = t.world.stores_by_line[t.line()][0]
    before_check = t.value("SELECT COALESCE(MAX(id),0) FROM inventory_check")

    order = {"store_id": store, "items": t.steps.items([AMBIENT], 1)}
    requests = [("POST", "/orders", {**order, "order_date": fresh_date()}) for _ in range(3)]
    requests += [("POST", "/stock/check", {"sku_id": k, "actual_qty": stock[k], "reason": "月度盘点"}) for k in skus]
    requests += [("POST", "/tasks/assign", {"wave_id": w["id"], "vehicle_id": t.world.vehicle_by_layer[w["temp_layer"]],
                                            "driver_id": t.world.driver}) for w in waves]
    requests += [("POST", "/signs", Steps.sign_body(road.tasks[0]["id"], s, 2)) for s in road.stores]
    requests += [("POST", "/waves/generate", {"date": d}) for d in dates]
    tag = f"并发-{dates[0]}"
    for n in range(2):
        requests += [("POST", "/skus", {"name": f"{tag}-{n}", "temp_layer": AMBIENT, "unit": "箱", "price_deliver": 1,
                                        "weight_kg": 1, "volume_m3": 0.01}),
                     ("POST", "/drivers", {"name": f"{tag}-{n}"}),
                     ("POST", "/stores", {"name": f"{tag}-{n}", "line_id": t.line()})]
    answers = t.race(*requests)
    all_won(answers)

    data = [a[1]["data"] for a in answers]
    numbers = {
        "MD": [d["order_no"] for d in data if "order_no" in d],
        "T": [d["task_no"] for d in data if "task_no" in d],
        "QS": [d["sign_no"] for d in data if "sign_no" in d],
        "PD": [r[0] for r in t.rows("SELECT check_no FROM inventory_check WHERE id>?", before_check)],
        "PK": [r[0] for r in t.rows("SELECT p.pick_no FROM pick p JOIN task k ON k.id=p.task_id WHERE k.wave_id IN "
                                    f"({','.join('?' * len(waves))})", *[w["id"] for w in waves])],
        "W": [r[0] for r in t.rows("SELECT wave_no FROM wave WHERE wave_date IN (?,?)", *dates)],
    }
    for table, column in (("sku", "sku_no"), ("driver", "driver_no"), ("store", "store_no")):
        numbers[column] = [r[0] for r in t.rows(f"SELECT {column} FROM {table} WHERE name LIKE ?", tag + "-%")]
    sizes = {"MD": 3, "T": len(waves), "QS": 2, "PD": len(skus), "PK": len(waves), "W": 2, "sku_no": 2,
             "driver_no": 2, "store_no": 2}
    for prefix, drawn in numbers.items():
        assert len(drawn) == sizes[prefix] and len(set(drawn)) == len(drawn), f"{prefix} numbers {drawn}"
    assert t.value("SELECT status FROM task WHERE id=?", road.tasks[0]["id"]) == "已完成"
    return "distinct"


CASES = [
    ("order review against review", review_against_review),
    ("order review against edit", review_against_edit),
    ("order review against deletion", review_against_deletion),
    ("order edit against deletion", edit_against_deletion),
    ("two edits of one order", edit_against_edit),
    ("two deletions of one order", deletion_against_deletion),
    ("two wave generations of one date", generations_of_one_date),
    ("two assignments of one wave", assignments_of_one_wave),
    ("two confirmations of one pick", confirmations_of_one_pick),
    ("two short confirmations of one pick", confirmations_of_one_short_pick),
    ("short against full confirmation of one pick", short_against_full_confirmation),
    ("two load checks of one task", load_checks_of_one_task),
    ("two dispatches of one task", dispatches_of_one_task),
    ("two first punches of one task and store", first_punches),
    ("two sign-offs of one task and store", sign_offs_of_one_store),
    ("two handlings of one discrepancy", handlings_of_one_discrepancy),
    ("crate postings of one store and month", crate_postings_of_one_month),
    ("reconciliation against payment", reconciliation_against_payment),
    ("two payments of one freight row", payments_of_one_row),
    ("two issues of one stock batch", issues_of_one_batch),
    ("numbers drawn at once", distinct_numbers),
]


def run(binary, workdir, trials, seed, report):
    """Raises AssertionError naming each pair whose trial broke its rule."""
    program = Program(binary, workdir)
    rng = random.Random(seed)
    failures = []
    try:
        program.start()
        client = Client(program.port).signed_in()
        world = World(client)
        # Enough of every SKU for all the picks of the run.
        for layer, sku in world.sku_by_layer.items():
            Steps(client, world).stock_in(sku, 1_000_000, f"CF-{layer}")
        db = sqlite3.connect(f"file:{program.database}?mode=ro", uri=True)
        for name, case in CASES:
            outcomes = collections.Counter()
            for n in range(trials):
                try:
                    outcomes[case(Trial(client, world, db, rng))] += 1
                except (AssertionError, Refused) as e:
                    failures.append(f"{name}, trial {n + 1}: {type(e).__name__}: {e}")
                    break
            report(f"conflict {name}: {dict(outcomes)}")
        db.close()
        program.stop()
    except ServerGone as e:
        failures.append(f"the program stopped answering: {e}")
    finally:
        program.ensure_down()
    if failures:
        raise AssertionError("\n".join(failures) + f"\nprogram log:\n{program.log_tail()}")
