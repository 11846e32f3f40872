// The five report tabs: their cards and tables. A card is { label, value, unit, desc, tone };
// a table column { prop | text(row), label, width | minWidth, kind ('money', 'status', 'count'), strong, tone(row) }.
import { yuan } from '../../utils.js'

const percent = (value) => `${value ?? 0}%`
const count = (prop, label, width = 84) => ({ prop, label, width, kind: 'count' })
const cash = (prop, label) => ({ prop, label, minWidth: 96, kind: 'money' })
const windowText = (row) => `${row.window_start ?? ''}-${row.window_end ?? ''}`

// Late arrivals are the sum over the lines; the answer has no total of them.
const lateSum = (data) => (data.summary ?? []).reduce((sum, line) => sum + (line.late ?? 0), 0)

export const REPORTS = [
  {
    key: 'ontime',
    label: '配送准点率',
    monthly: false,
    cards: (d) => [
      { label: '配送准点率', value: percent(d.rate), desc: `容差 ±${d.tolerance ?? 30} 分钟`, tone: 'green' },
      { label: '准点打卡', value: d.ontime ?? 0, unit: '次', desc: '收货时段容差内到店' },
      { label: '超时打卡', value: lateSum(d), unit: '次', desc: `超出收货时段 ${d.tolerance ?? 30} 分钟`, tone: 'red' },
      { label: '打卡总数', value: d.total ?? 0, unit: '次', desc: '范围内到店记录', tone: 'gray' },
    ],
    tables: [
      {
        title: '线路准点率',
        rows: (d) => d.summary,
        columns: [
          { prop: 'line_name', label: '线路', minWidth: 140 },
          count('total', '打卡总数', 100),
          count('ontime', '准点', 100),
          count('early', '早到', 100),
          count('late', '超时', 100),
          { label: '准点率', width: 110, align: 'right', text: (row) => percent(row.rate), strong: true, tone: () => 'ok-text' },
        ],
      },
      {
        title: '到店明细',
        rows: (d) => d.list,
        columns: [
          { prop: 'task_no', label: '任务号', minWidth: 140 },
          { prop: 'line_name', label: '线路', minWidth: 100 },
          { prop: 'store_name', label: '门店', minWidth: 100 },
          { label: '收货时段', width: 110, text: windowText },
          { prop: 'arrive_at', label: '到店时间', width: 160 },
          { prop: 'date', label: '日期', width: 100 },
          { prop: 'status', label: '状态', width: 80, kind: 'status' },
        ],
      },
    ],
  },
  {
    key: 'diff',
    label: '差异率',
    monthly: false,
    cards: (d) => [
      { label: '差异率', value: percent(d.rate), desc: '差异件数 / 计划件数', tone: 'yellow' },
      { label: '计划配送', value: d.plan_qty ?? 0, unit: '件', desc: '统计范围内计划件数' },
      { label: '差异件数', value: d.diff_qty ?? 0, unit: '件', desc: '少货 + 破损 + 拒收', tone: 'red' },
      { label: '差异单数', value: d.diff_count ?? 0, unit: '单', desc: '存在差异的签收单', tone: 'gray' },
    ],
    tables: [
      {
        rows: (d) => d.list,
        columns: [
          { prop: 'store_no', label: '门店编码', width: 96 },
          { prop: 'store_name', label: '门店', minWidth: 110 },
          count('plan_qty', '计划件数'),
          count('diff_qty', '差异件数'),
          count('short_qty', '少货'),
          count('damage_qty', '破损'),
          count('reject_qty', '拒收'),
          count('sign_count', '签收单数'),
          count('diff_count', '差异单数'),
          { label: '差异率', width: 90, align: 'right', text: (row) => percent(row.rate), tone: (row) => (row.rate > 0 ? 'danger-text' : '') },
        ],
      },
    ],
  },
  {
    key: 'summary',
    label: '配送汇总',
    monthly: false,
    cards: (d) => [
      { label: '配送任务', value: d.task_count ?? 0, unit: '个', desc: '统计范围内任务数' },
      { label: '配送件数', value: d.qty ?? 0, unit: '件', desc: '任务总件数', tone: 'gray' },
      { label: '签收件数', value: d.sign_qty ?? 0, unit: '件', desc: '签收应收件数', tone: 'green' },
      { label: '差异件数', value: d.diff_qty ?? 0, unit: '件', desc: '少货 + 破损 + 拒收', tone: 'red' },
    ],
    tables: [
      {
        rows: (d) => d.list,
        columns: [
          { prop: 'date', label: '日期', minWidth: 110 },
          count('task_count', '任务数', 96),
          count('line_count', '线路数', 96),
          count('qty', '配送件数', 110),
          count('completed', '完成任务', 110),
          count('sign_qty', '签收件数', 110),
          count('diff_qty', '差异件数', 110),
          { label: '准点率', width: 110, align: 'right', text: (row) => percent(row.ontime_rate) },
        ],
      },
    ],
  },
  {
    key: 'crate',
    label: '周转箱流转',
    monthly: true,
    cards: (d) => [
      { label: '累计借出', value: d.lent ?? 0, unit: '个', desc: '周转箱借出台数' },
      { label: '累计归还', value: d.returned ?? 0, unit: '个', desc: '周转箱归还数量', tone: 'green' },
      { label: '当前差额', value: d.diff ?? 0, unit: '个', desc: '差额大于 5 个自动催还', tone: 'red' },
      { label: '押金合计', value: yuan(d.deposit), desc: '按借出数量计算', tone: 'gray' },
    ],
    tables: [
      {
        rows: (d) => d.list,
        columns: [
          { prop: 'month', label: '月份', width: 96 },
          { prop: 'store_no', label: '门店编码', width: 100 },
          { prop: 'store_name', label: '门店', minWidth: 120 },
          count('lent', '借出', 96),
          count('returned', '归还', 96),
          { prop: 'diff', label: '差额', width: 96, kind: 'count', tone: (row) => (row.diff > 5 ? 'danger-text' : '') },
          cash('deposit', '押金'),
          { prop: 'status', label: '状态', width: 90, kind: 'status' },
        ],
      },
    ],
  },
  {
    key: 'freight',
    label: '运费汇总',
    monthly: true,
    cards: (d) => [
      { label: '运费总额', value: yuan(d.total), desc: '所选月份运费合计' },
      { label: '已回款', value: yuan(d.paid), desc: '已完成回款', tone: 'green' },
      { label: '未回款', value: yuan(d.unpaid), desc: '待回款金额', tone: 'red' },
      { label: '门店数', value: (d.list ?? []).length, unit: '个', desc: '运费结算记录数', tone: 'gray' },
    ],
    tables: [
      {
        rows: (d) => d.list,
        columns: [
          { prop: 'period', label: '期间', width: 84 },
          { prop: 'store_no', label: '门店编码', width: 90 },
          { prop: 'store_name', label: '门店', minWidth: 90 },
          cash('base_fee', '基价'),
          cash('mileage_fee', '里程费'),
          cash('qty_fee', '件数费'),
          cash('cold_fee', '冷链费'),
          cash('toll_fee', '过路费'),
          { ...cash('total', '合计'), strong: true },
          cash('paid_amount', '已回款'),
          cash('unpaid', '未回款'),
        ],
      },
    ],
  },
]
