-- Sample ERP database: the rows. A small pharmaceutical wholesaler,
-- 青舟医药股份有限公司, with its users, the report program KXVR24 (drugs due
-- for maintenance), settings, footer and sign-in blocks, document types, drugs
-- with their lots, portal settings and the message catalogue.

PRAGMA foreign_keys = ON;
BEGIN;

INSERT INTO COMPANY (CO001, CO002, CO003, CO004) VALUES
  ('QZ01', '青舟医药股份有限公司', 'QZPHARM', '936');

-- Users: an administrator, the quality manager (Chinese name), the
-- maintenance clerk, a warehouse keeper, and an auditor who works in English.
-- No passwords are kept here: sign-in belongs to the host shell.
INSERT INTO KRNMA (MA001, MA002, MA003, MA004, MA005, MA006, MA007, MA008, MA009) VALUES
  ('ADMIN',    '系统管理员', '',            'admin@qzpharm.example',    'Y', 'QZ01', '936', '信息部',   'Y'),
  ('ZHANGWEI', '张伟',       '13800000101', 'zhangwei@qzpharm.example', 'N', 'QZ01', '936', '质量管理部', 'Y'),
  ('LIXIA',    '李霞',       '13800000102', 'lixia@qzpharm.example',    'N', 'QZ01', '936', '质量管理部', 'Y'),
  ('WANGFANG', '王芳',       '13800000103', '',                         'N', 'QZ01', '936', '仓储部',   'Y'),
  ('JSMITH',   'John Smith', '',            'jsmith@qzpharm.example',   'N', 'QZ01', '437', '质量管理部', 'Y');

-- Program master: the maintenance report and a few neighbours.
INSERT INTO ADMMB (MB001, MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009) VALUES
  ('养护药品报表',     'KXV', 'R', 'N', 'Y', '養護藥品報表',     'Y', 'Drugs Due for Maintenance', 'KXVR24'),
  ('药品养护记录维护', 'KXV', 'I', 'N', 'Y', '藥品養護記錄維護', 'Y', 'Drug Maintenance Records',  'KXVI01'),
  ('近效期药品报表',   'KXV', 'R', 'Y', 'N', '近效期藥品報表',   'Y', 'Drugs Near Expiry',         'KXVR11'),
  ('批号库存报表',     'INV', 'R', 'N', 'N', '批號庫存報表',     'Y', 'Stock by Lot',              'INVR05');

-- System settings of the company.
INSERT INTO SYSSETTING (ST001, ST002, ST003, ST004) VALUES
  ('QZ01', 'Sys001', '1',       'date format kind: 1 yyyy/mm/dd, 2 mm/dd/yyyy, 3 dd/mm/yyyy, 4 and 5 era years'),
  ('QZ01', 'Sys002', '/',       'date separator'),
  ('QZ01', 'KRN002', '青舟医药', 'caption tag: shown in brackets after each program name'),
  ('QZ01', 'SYS026', '2',       'calendar: 1 era years offered, 2 Gregorian only'),
  ('QZ01', 'SYS181', 'Y',       'web report in use (N hides the web report button)'),
  ('QZ01', 'SYS007', '剂型',     'name of goods category 1'),
  ('QZ01', 'SYS008', '处方分类', 'name of goods category 2'),
  ('QZ01', 'SYS009', '储存条件', 'name of goods category 3'),
  ('QZ01', 'SYS010', '经营范围', 'name of goods category 4');

-- Footer (kind 1) and sign-in (kind 2) blocks.
INSERT INTO CMSMS (MS001, MS002, MS003, MS004, MS005, MS006) VALUES
  ('F00001', '质量部报表页脚', '青舟医药股份有限公司 质量管理部', '本表仅供内部质量管理使用', '制表:            审核:', '1'),
  ('F00002', '仓储部报表页脚', '青舟医药股份有限公司 仓储部',     '制表:            审核:',     '',                        '1'),
  ('F00003', '简式页脚',       '制表:',                          '审核:',                      '',                        '1'),
  ('S00001', '养护签核',       '养护员:',                        '质量管理员:',                '质量负责人:',             '2'),
  ('S00002', '库存签核',       '制表:',                          '审核:',                      '仓储主管:',               '2');

-- Per-program footer and sign-in defaults. The maintenance report may change
-- both; the stock report's footer is fixed.
INSERT INTO CMSMT (MT001, MT002, MT003, MT004, MT005, MT006,
                   MT007, MT008, MT009, MT010, MT011, MT012, MT013) VALUES
  ('F00001', 'Y', 'Y', '青舟医药股份有限公司 质量管理部', '本表仅供内部质量管理使用', '制表:            审核:',
   'S00001', 'Y', 'N', '养护员:', '质量管理员:', '质量负责人:', 'KXVR24'),
  ('F00002', 'N', 'Y', '青舟医药股份有限公司 仓储部', '制表:            审核:', '',
   'S00002', 'Y', 'N', '制表:', '审核:', '仓储主管:', 'INVR05');

-- Document types. Nature Y4 is the maintenance inspection slip the report can
-- have generated; Y1 to Y3 are other quality documents.
INSERT INTO CMSMQ (MQ001, MQ002, MQ003, MQ004, MQ005) VALUES
  ('YH01', '药品养护检验单',     'Y4', '2', ''),
  ('YH02', '重点品种养护检验单', 'Y4', '2', ''),
  ('YH03', '冷藏药品养护检验单', 'Y4', '2', 'LIXIA'),
  ('YH09', '养护检验单(旧版)',   'Y4', '3', ''),
  ('YS01', '药品验收单',         'Y1', '2', ''),
  ('RK01', '药品入库单',         'Y2', '2', ''),
  ('CK01', '出库复核单',         'Y3', '2', ''),
  ('XS01', '销货单',             '23', '2', '');

-- Web report settings.
INSERT INTO CMSMA (MA001, MA002, MA003, MA004) VALUES
  ('01', 'reports',               '', 'folder of the generated report files'),
  ('02', 'http://127.0.0.1:8089', '', 'web report site address');

-- Drugs. Key maintenance items (cold chain, unstable) are checked monthly,
-- the others quarterly.
INSERT INTO INVMB (MB001, MB002, MB003, MB004, MB005, MB006, MB007, MB008, MB009, MB010, MB011, MB012) VALUES
  ('YP0001', '阿莫西林胶囊', '0.25g*24粒', '盒', '胶囊剂', '处方药', '常温', '抗生素制剂', '东岚制药有限公司', '国药准字H99000037', 90, 'N'),
  ('YP0002', '头孢克肟分散片', '0.1g*6片', '盒', '片剂', '处方药', '阴凉', '抗生素制剂', '禾川药业股份有限公司', '国药准字H99000074', 90, 'N'),
  ('YP0003', '布洛芬缓释胶囊', '0.3g*20粒', '盒', '胶囊剂', '乙类非处方药', '常温', '化学药制剂', '东岚制药有限公司', '国药准字H99000111', 90, 'N'),
  ('YP0004', '对乙酰氨基酚片', '0.5g*12片', '盒', '片剂', '甲类非处方药', '常温', '化学药制剂', '北辰医药科技有限公司', '国药准字H99000148', 90, 'N'),
  ('YP0005', '复方甘草片', '100片', '瓶', '片剂', '处方药', '常温', '化学药制剂', '北辰医药科技有限公司', '国药准字H99000185', 90, 'N'),
  ('YP0006', '硝苯地平控释片', '30mg*7片', '盒', '片剂', '处方药', '阴凉', '化学药制剂', '禾川药业股份有限公司', '国药准字H99000222', 90, 'N'),
  ('YP0007', '盐酸二甲双胍缓释片', '0.5g*30片', '盒', '片剂', '处方药', '常温', '化学药制剂', '东岚制药有限公司', '国药准字H99000259', 90, 'N'),
  ('YP0008', '阿托伐他汀钙片', '20mg*7片', '盒', '片剂', '处方药', '阴凉', '化学药制剂', '禾川药业股份有限公司', '国药准字H99000296', 90, 'N'),
  ('YP0009', '氯雷他定片', '10mg*6片', '盒', '片剂', '乙类非处方药', '常温', '化学药制剂', '北辰医药科技有限公司', '国药准字H99000333', 90, 'N'),
  ('YP0010', '奥美拉唑肠溶胶囊', '20mg*14粒', '盒', '胶囊剂', '处方药', '阴凉', '化学药制剂', '东岚制药有限公司', '国药准字H99000370', 90, 'N'),
  ('YP0011', '蒙脱石散', '3g*10袋', '盒', '散剂', '甲类非处方药', '常温', '化学药制剂', '北辰医药科技有限公司', '国药准字H99000407', 90, 'N'),
  ('YP0012', '维生素C片', '0.1g*100片', '瓶', '片剂', '乙类非处方药', '阴凉', '化学药制剂', '北辰医药科技有限公司', '国药准字H99000444', 90, 'N'),
  ('YP0013', '葡萄糖注射液', '5%*250ml', '瓶', '注射剂', '处方药', '常温', '化学药制剂', '禾川药业股份有限公司', '国药准字H99000481', 90, 'N'),
  ('YP0014', '氯化钠注射液', '0.9%*500ml', '瓶', '注射剂', '处方药', '常温', '化学药制剂', '禾川药业股份有限公司', '国药准字H99000518', 90, 'N'),
  ('YP0015', '胰岛素注射液', '400单位/10ml', '支', '注射剂', '处方药', '冷藏', '生物制品', '云溪生物制药有限公司', '国药准字S99000555', 30, 'Y'),
  ('YP0016', '人血白蛋白', '10g/50ml', '瓶', '注射剂', '处方药', '冷藏', '生物制品', '云溪生物制药有限公司', '国药准字S99000592', 30, 'Y'),
  ('YP0017', '重组人干扰素α2b注射液', '300万IU', '支', '注射剂', '处方药', '冷藏', '生物制品', '云溪生物制药有限公司', '国药准字S99000629', 30, 'Y'),
  ('YP0018', '双歧杆菌三联活菌胶囊', '210mg*24粒', '盒', '胶囊剂', '处方药', '冷藏', '生物制品', '云溪生物制药有限公司', '国药准字S99000666', 30, 'Y'),
  ('YP0019', '板蓝根颗粒', '10g*20袋', '包', '颗粒剂', '乙类非处方药', '常温', '中成药', '南屿中药厂', '国药准字Z99000703', 90, 'N'),
  ('YP0020', '感冒清热颗粒', '12g*10袋', '盒', '颗粒剂', '甲类非处方药', '常温', '中成药', '南屿中药厂', '国药准字Z99000740', 90, 'N'),
  ('YP0021', '六味地黄丸', '200丸', '瓶', '丸剂', '甲类非处方药', '常温', '中成药', '南屿中药厂', '国药准字Z99000777', 90, 'N'),
  ('YP0022', '复方丹参片', '60片', '瓶', '片剂', '甲类非处方药', '常温', '中成药', '南屿中药厂', '国药准字Z99000814', 90, 'N'),
  ('YP0023', '藿香正气水', '10ml*10支', '盒', '口服液', '甲类非处方药', '阴凉', '中成药', '南屿中药厂', '国药准字Z99000851', 90, 'N'),
  ('YP0024', '双黄连口服液', '10ml*10支', '盒', '口服液', '乙类非处方药', '阴凉', '中成药', '南屿中药厂', '国药准字Z99000888', 90, 'N'),
  ('YP0025', '红霉素软膏', '1%*10g', '支', '软膏剂', '乙类非处方药', '阴凉', '抗生素制剂', '北辰医药科技有限公司', '国药准字H99000925', 90, 'N'),
  ('YP0026', '莫匹罗星软膏', '2%*5g', '支', '软膏剂', '处方药', '阴凉', '抗生素制剂', '禾川药业股份有限公司', '国药准字H99000962', 90, 'N'),
  ('YP0027', '硝酸甘油片', '0.5mg*100片', '瓶', '片剂', '处方药', '阴凉', '化学药制剂', '东岚制药有限公司', '国药准字H99000999', 30, 'Y'),
  ('YP0028', '左氧氟沙星片', '0.5g*4片', '盒', '片剂', '处方药', '常温', '抗生素制剂', '东岚制药有限公司', '国药准字H99001036', 90, 'N'),
  ('YP0029', '小儿氨酚黄那敏颗粒', '6g*10袋', '盒', '颗粒剂', '甲类非处方药', '常温', '化学药制剂', '北辰医药科技有限公司', '国药准字H99001073', 90, 'N'),
  ('YP0030', '注射用青霉素钠', '80万单位', '支', '注射剂', '处方药', '阴凉', '抗生素制剂', '禾川药业股份有限公司', '国药准字H99001110', 30, 'Y');

-- Lots in stock: receipt date, expected maintenance date (receipt plus one to
-- three maintenance cycles), spread over 2026 and 2027.
INSERT INTO INVME (ME001, ME002, ME003, ME004, ME005, ME006, ME007, ME008, ME009) VALUES
  ('YP0001', '26010701', '20260107', '20271231', 'A01 常温库', 470, '20260207', '20260806', 'Y'),
  ('YP0001', '26050302', '20260503', '20280430', 'A01 常温库', 260, '20260614', '20270311', 'Y'),
  ('YP0002', '27052601', '20270526', '20290430', 'B01 阴凉库', 550, '20270718', '20271016', 'Y'),
  ('YP0002', '25091902', '20250919', '20270831', 'B01 阴凉库', 390, '20251122', '20260521', 'Y'),
  ('YP0003', '26011501', '20260115', '20271231', 'A01 常温库', 130, '20260331', '20261226', 'Y'),
  ('YP0004', '27010901', '20270109', '20281231', 'A01 常温库', 150, '20270405', '20270704', 'Y'),
  ('YP0004', '25050802', '20250508', '20270430', 'A01 常温库', 120, '20250813', '20260209', 'Y'),
  ('YP0005', '25090101', '20250901', '20270831', 'A01 常温库', 140, '20251218', '20260914', 'Y'),
  ('YP0005', '26092202', '20260922', '20280831', 'A01 常温库', 120, '20270119', '20270419', 'Y'),
  ('YP0006', '27011801', '20270118', '20281231', 'B01 阴凉库', 440, '20270528', '20271124', 'Y'),
  ('YP0007', '25081501', '20250815', '20270731', 'A01 常温库', 450, '20250905', '20260602', 'Y'),
  ('YP0007', '26090702', '20260907', '20280831', 'A01 常温库', 70, '20261009', '20270107', 'Y'),
  ('YP0008', '27010101', '20270101', '20281231', 'B01 阴凉库', 470, '20270213', '20270812', 'Y'),
  ('YP0008', '25042702', '20250427', '20270331', 'B01 阴凉库', 500, '20250620', '20260317', 'Y'),
  ('YP0009', '26052001', '20260520', '20280430', 'A01 常温库', 110, '20260724', '20261022', 'Y'),
  ('YP0010', '26091301', '20260913', '20280831', 'B01 阴凉库', 530, '20261128', '20270527', 'Y'),
  ('YP0010', '26121302', '20261213', '20281130', 'B01 阴凉库', 470, '20270310', '20271205', 'Y'),
  ('YP0011', '26010301', '20260103', '20271231', 'A01 常温库', 200, '20260411', '20260710', 'Y'),
  ('YP0011', '26050202', '20260502', '20280430', 'A01 常温库', 480, '20260819', '20270215', 'Y'),
  ('YP0012', '26082601', '20260826', '20280731', 'B01 阴凉库', 510, '20261224', '20270920', 'Y'),
  ('YP0013', '25091601', '20250916', '20270831', 'A01 常温库', 20, '20260125', '20260425', 'Y'),
  ('YP0013', '26041502', '20260415', '20280331', 'A01 常温库', 300, '20260507', '20261103', 'Y'),
  ('YP0014', '26080901', '20260809', '20280731', 'A01 常温库', 310, '20260911', '20270608', 'Y'),
  ('YP0014', '25090102', '20250901', '20270831', 'A01 常温库', 570, '20251015', '20260113', 'Y'),
  ('YP0015', '26042501', '20260425', '20270930', 'C01 冷库', 480, '20260619', '20260818', 'Y'),
  ('YP0016', '26101801', '20261018', '20280331', 'C01 冷库', 420, '20261223', '20270323', 'Y'),
  ('YP0016', '27061602', '20270616', '20281130', 'C01 冷库', 90, '20270901', '20271001', 'Y'),
  ('YP0017', '25120901', '20251209', '20270531', 'C01 冷库', 30, '20260307', '20260506', 'Y'),
  ('YP0017', '26060502', '20260605', '20271130', 'C01 冷库', 350, '20260912', '20261211', 'Y'),
  ('YP0018', '27022601', '20270226', '20280731', 'C01 冷库', 120, '20270616', '20270716', 'Y'),
  ('YP0019', '25042601', '20250426', '20270331', 'A01 常温库', 330, '20250825', '20260221', 'Y'),
  ('YP0019', '25082002', '20250820', '20270731', 'A01 常温库', 490, '20251230', '20260926', 'Y'),
  ('YP0020', '26121201', '20261212', '20281130', 'A01 常温库', 560, '20270104', '20270404', 'Y'),
  ('YP0020', '27040902', '20270409', '20290331', 'A01 常温库', 300, '20270513', '20271109', 'Y'),
  ('YP0021', '25080301', '20250803', '20270731', 'A01 常温库', 450, '20250917', '20260614', 'Y'),
  ('YP0022', '26082601', '20260826', '20280731', 'A01 常温库', 210, '20261021', '20270119', 'Y'),
  ('YP0022', '26122002', '20261220', '20281130', 'A01 常温库', 330, '20270225', '20270824', 'Y'),
  ('YP0023', '25031901', '20250319', '20270228', 'B01 阴凉库', 70, '20250605', '20260302', 'Y'),
  ('YP0023', '26041102', '20260411', '20280331', 'B01 阴凉库', 450, '20260709', '20261007', 'Y'),
  ('YP0024', '26080501', '20260805', '20280731', 'B01 阴凉库', 500, '20261113', '20270512', 'Y'),
  ('YP0025', '26120101', '20261201', '20281130', 'B01 阴凉库', 180, '20270322', '20271217', 'Y'),
  ('YP0025', '25122202', '20251222', '20271130', 'B01 阴凉库', 550, '20260423', '20260722', 'Y'),
  ('YP0026', '26042001', '20260420', '20280331', 'B01 阴凉库', 410, '20260831', '20270227', 'Y'),
  ('YP0026', '26111502', '20261115', '20281031', 'B01 阴凉库', 120, '20261209', '20270905', 'Y'),
  ('YP0027', '26020401', '20260204', '20280131', 'B01 阴凉库', 450, '20260311', '20260410', 'Y'),
  ('YP0028', '26040301', '20260403', '20280331', 'A01 常温库', 220, '20260519', '20261115', 'Y'),
  ('YP0028', '26072802', '20260728', '20280630', 'A01 常温库', 210, '20260923', '20270620', 'Y'),
  ('YP0029', '25082001', '20250820', '20270731', 'A01 常温库', 60, '20251027', '20260125', 'Y'),
  ('YP0029', '25111702', '20251117', '20271031', 'A01 常温库', 360, '20260204', '20260803', 'Y'),
  ('YP0030', '26090901', '20260909', '20280831', 'B01 阴凉库', 430, '20261208', '20270308', 'Y');

-- The last maintenance of each lot: one cycle before the expected date, when
-- that falls after the receipt (otherwise the lot has not been maintained yet).
UPDATE INVME SET ME010 = (
  SELECT CASE WHEN d > INVME.ME007 THEN d ELSE '' END
  FROM (SELECT strftime('%Y%m%d', substr(INVME.ME008, 1, 4) || '-' || substr(INVME.ME008, 5, 2) || '-' ||
                        substr(INVME.ME008, 7, 2), '-' || MB011 || ' days') AS d
        FROM INVMB WHERE MB001 = INVME.ME001));

-- Portal settings: recipients come from the system users unless the portal
-- is switched on ('Y') and its web service address is set.
INSERT INTO KRNINTMA (MA001, MA002, MA003) VALUES
  ('StartupPortal', 'Y: notification recipients are portal users', 'N'),
  ('Portal WS',     'address of the portal web service',           'http://127.0.0.1:8090/PortalWS');

-- Message catalogue. "%s" marks an argument; message_codes.txt lists how many
-- each message takes.
INSERT INTO MESSAGES (type, number, text_zh_cn, text_zh_tw, text_en, note) VALUES
  ('E', '000001', '%s不存在, 请重新输入!', '%s不存在, 請重新輸入!',
   '%s does not exist, please enter it again!',
   'a value failed its check (severity E); argument: text of I 000008'),
  ('E', '000005', '日期不正确! %s', '日期不正確! %s',
   'Invalid date! %s',
   'a date field or the run date and time is invalid; argument: texts of I 000009 and I 000010, or empty'),
  ('E', '000006', '无法连接应用服务器, 请检查服务器设置!', '無法連接應用伺服器, 請檢查伺服器設定!',
   'Cannot connect to the application server. Please check the server settings!',
   'no server configured, or the connection or the server object failed'),
  ('E', '000013', '报表请求失败! 原因: %s', '報表請求失敗! 原因: %s',
   'The report request failed! Reason: %s',
   'the job server refused a request; argument: its error description'),
  ('E', '000015', '找不到客户端的注册表设置, 请重新安装客户端!', '找不到用戶端的登錄設定, 請重新安裝用戶端!',
   'The client registry settings are missing. Please reinstall the client!',
   'the configuration registry key cannot be opened'),
  ('E', '000016', '没有设置应用服务器地址!', '沒有設定應用伺服器位址!',
   'No application server address is configured!',
   'the client configuration names no server'),
  ('E', '000030', '取得选项条件失败! %s', '取得選項條件失敗! %s',
   'Failed to collect the options! %s',
   'a form class failed to fill its part of the request; argument: text of I 000011, or empty'),
  ('E', '000036', '程序与程序代号不符, 无法执行!', '程式與程式代號不符, 無法執行!',
   'The form does not belong to this program id and cannot run!',
   'the form name and the program id disagree'),
  ('E', '000037', '必须输入的栏位不能空白!', '必須輸入的欄位不能空白!',
   'A required field is empty!',
   'a required field is empty when the request is built'),
  ('E', '000038', '执行参数不足, 无法执行本程序!', '執行參數不足, 無法執行本程式!',
   'Not enough run parameters: the program cannot run!',
   'the host passed fewer than five run parameters'),
  ('E', '100007', '输入错误: %s', '輸入錯誤: %s',
   'Invalid entry: %s',
   'a document type was rejected; argument: the reason'),
  ('E', '100082', '%s不能早于%s!', '%s不能早於%s!',
   '%s cannot be earlier than %s!',
   'periodic job end date before its start date; arguments: the end-date caption, the start-date caption'),
  ('I', '000003', '没有可传送的条件!', '沒有可傳送的條件!',
   'There are no conditions to send!',
   'the request has no environment or no options'),
  ('I', '000004', '报表请求已送出, 工作编号: %s', '報表請求已送出, 工作編號: %s',
   'The report request has been sent. Job number: %s',
   'the job server accepted a request; argument: the job number'),
  ('I', '000005', '请至少选择一种报表生成方式!', '請至少選擇一種報表產生方式!',
   'Please choose at least one output kind!',
   'the last output kind box was unchecked'),
  ('I', '000008', '输入的资料', '輸入的資料',
   'The entered value',
   'argument text of E 000001 and W 000004'),
  ('I', '000009', '请输入正确的生成日期', '請輸入正確的產生日期',
   'Please enter a valid run date',
   'first half of the argument of E 000005 for the run date and time'),
  ('I', '000010', '及时间(时:分:秒)。', '及時間(時:分:秒)。',
   ' and time (hour:minute:second).',
   'second half of the argument of E 000005 for the run date and time'),
  ('I', '000011', '选项标题无法取得', '選項標題無法取得',
   'The option captions could not be read',
   'argument text of E 000030'),
  ('W', '000002', '%s数目不符: 应有 %s 项, 实际上限为 %s!', '%s數目不符: 應有 %s 項, 實際上限為 %s!',
   'Wrong number of %s: %s expected, the upper bound is %s!',
   'option captions or values of the wrong count; arguments: section text, expected count, upper bound'),
  ('W', '000003', '%s不完整: 共 %s 项, 第 %s 项为空!', '%s不完整: 共 %s 項, 第 %s 項為空!',
   'Incomplete %s: of %s items, item %s is empty!',
   'an option caption or value is missing; arguments: section text, count, index of the first empty one'),
  ('W', '000004', '%s不存在或无效, 请重新输入!', '%s不存在或無效, 請重新輸入!',
   '%s does not exist or is not valid. Please enter it again!',
   'a value failed its check (severity W); argument: text of I 000008, R 100235 or R 100236'),
  ('W', '000014', '外部传入的栏位名称不正确!', '外部傳入的欄位名稱不正確!',
   'The host passed the name of a field this form does not have!',
   'a value pushed by the host names an unknown control'),
  ('R', '100235', '页脚编号', '頁腳編號',
   'The footer code',
   'argument text of W 000004 for the footer'),
  ('R', '100236', '签核编号', '簽核編號',
   'The sign-in code',
   'argument text of W 000004 for the sign-in block'),
  ('R', '200235', '读取条件方案失败!', '讀取條件方案失敗!',
   'Failed to load the condition scheme!',
   'a saved condition scheme could not be restored');

-- The host's queries by table and query code. Key values bind to ?1, ?2, ...
INSERT INTO QUERYDEF (QD001, QD002, QD003, QD004, QD005, QD006, QD007) VALUES
  ('ADMMB', '01', 'C',
   'SELECT * FROM ADMMB WHERE MB009 = upper(?1)',
   'program id', '["KXVR24"]', 8),
  ('ADMMB', '11', 'C',
   'SELECT * FROM ADMMB WHERE MB009 = upper(?1)',
   'program id', '["KXVR24"]', 4),
  ('CMSMT', '01', 'C',
   'SELECT * FROM CMSMT WHERE MT013 = upper(?1)',
   'program id', '["KXVR24"]', 12),
  ('CMSMS', '01', 'C',
   'SELECT MS001, MS003, MS004, MS005 FROM CMSMS WHERE MS006 = ?1 AND MS001 = ?2',
   'kind (1 footer, 2 sign-in), code', '["1","F00001"]', 4),
  ('CMSMS', '01', 'L',
   'SELECT MS001, MS002, MS003, MS004, MS005 FROM CMSMS WHERE MS006 = ?1 ORDER BY MS001',
   'kind (1 footer, 2 sign-in)', '["2"]', 5),
  ('CMSMQ', '67', 'L',
   'SELECT MQ001, MQ002 FROM CMSMQ WHERE MQ003 = ?1 AND MQ004 = ?2 AND (MQ005 = '''' OR MQ005 = ?3) ORDER BY MQ001',
   'nature, status, user id', '["Y4","2","ZHANGWEI"]', 2),
  ('CMSMQ', '71', 'C',
   'SELECT MQ002 FROM CMSMQ WHERE MQ001 = ?1 AND MQ003 = ?2 AND MQ004 = ?3',
   'type code, nature, status', '["YH01","Y4","2"]', 1),
  ('CMSMA', '02', 'C',
   'SELECT MA002 FROM CMSMA WHERE MA001 = ''02'' AND MA003 = ?1',
   'extension name (empty: every report)', '[""]', 1),
  ('INVMB', '11', 'L',
   'SELECT MB001, MB002, MB003, MB004 FROM INVMB WHERE ?1 = '''' OR MB005 = ?1 ORDER BY MB001',
   'dosage form (empty: every item)', '[""]', 4),
  ('INVME', '02', 'L',
   'SELECT ME002, ME001, MB002, ME008 FROM INVME JOIN INVMB ON MB001 = ME001 WHERE ME009 = ''Y'' AND (?1 = '''' OR ME001 = ?1) ORDER BY ME002, ME001',
   'item number (empty: every item)', '[""]', 4),
  ('KRNMA', '04', 'L',
   'SELECT MA001, MA002, MA003, MA004 FROM KRNMA WHERE MA009 = ''Y'' ORDER BY MA001',
   '(none)', '[]', 4);

COMMIT;

-- Portal users (notify): the users of the enterprise portal.
INSERT INTO PORTALUSER (PU001, PU002, PU003, PU004) VALUES
  ('P1001', '赵敏', '13900000201', 'zhaomin@portal.example'),
  ('P1002', '陈刚', '',            'chengang@portal.example'),
  ('P1003', 'Mary Lee', '13900000203', '');
