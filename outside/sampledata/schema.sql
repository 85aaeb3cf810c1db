-- Sample ERP database of a small pharmaceutical company: the tables.
--
-- The host stand-ins read this database; the report plug-in sees its rows
-- only through them, as positional records ("field N" = the N-th value of
-- the record, counted from 0). Where the report reads a table's record
-- directly, the columns stand in record order, so a record is the row's
-- columns in order. Where a query answers with another shape, the shape is
-- defined once in QUERYDEF below.
--
-- Texts are UTF-8; dates are "yyyymmdd" texts; flags are "Y" or "N".

PRAGMA foreign_keys = ON;

-- Companies. The run parameters name one (company id, database name).
CREATE TABLE COMPANY (
  CO001 TEXT NOT NULL PRIMARY KEY,  -- company id (run parameter 1)
  CO002 TEXT NOT NULL,              -- company name
  CO003 TEXT NOT NULL,              -- database name (run parameter 2)
  CO004 TEXT NOT NULL               -- database code page: '936', '950' or '437'
);

-- Users. The recipients dialog picks system users from the lookup window
-- "KRNMA" "04", whose row is fields 0 to 3 of this table.
CREATE TABLE KRNMA (
  MA001 TEXT NOT NULL PRIMARY KEY,  -- 0 user id (run parameter 0)
  MA002 TEXT NOT NULL,              -- 1 user name
  MA003 TEXT NOT NULL DEFAULT '',   -- 2 mobile number (empty when none)
  MA004 TEXT NOT NULL DEFAULT '',   -- 3 e-mail address (empty when none)
  MA005 TEXT NOT NULL DEFAULT 'N' CHECK (MA005 IN ('Y', 'N')),  -- 4 administrator
  MA006 TEXT NOT NULL REFERENCES COMPANY (CO001),               -- 5 default company
  MA007 TEXT NOT NULL DEFAULT '936' CHECK (MA007 IN ('936', '950', '437')),
                                    -- 6 interface code page the user works in
  MA008 TEXT NOT NULL DEFAULT '',   -- 7 department
  MA009 TEXT NOT NULL DEFAULT 'Y' CHECK (MA009 IN ('Y', 'N'))   -- 8 active
);

-- Program master. Check "ADMMB" "01" [program id] answers this row:
-- field 0 the name, field 4 WantLog, field 7 the English name (read when the
-- interface is English). Query "ADMMB" "11" reads field 3. The key is the
-- last column so that the fields the forms read keep their positions.
CREATE TABLE ADMMB (
  MB001 TEXT NOT NULL,              -- 0 program name (simplified Chinese; the caption)
  MB002 TEXT NOT NULL,              -- 1 module code (first three letters of the id)
  MB003 TEXT NOT NULL DEFAULT 'R',  -- 2 program kind: 'R' report, 'I' entry, 'B' batch
  MB004 TEXT NOT NULL DEFAULT 'N' CHECK (MB004 IN ('Y', 'N')),
                                    -- 3 'Y': no direct query (the form disables it)
  MB005 TEXT NOT NULL DEFAULT 'N' CHECK (MB005 IN ('Y', 'N')),
                                    -- 4 WantLog: direct runs are registered with the job server
  MB006 TEXT NOT NULL,              -- 5 program name (traditional Chinese)
  MB007 TEXT NOT NULL DEFAULT 'Y' CHECK (MB007 IN ('Y', 'N')),  -- 6 in use
  MB008 TEXT NOT NULL,              -- 7 program name (English)
  MB009 TEXT NOT NULL PRIMARY KEY   -- 8 program id, upper case ("KXVR24")
);

-- Company-wide system settings, answered by the counter's GetSysInfo as
-- name/value pairs. Names keep their spelling ("Sys001" beside "SYS026").
CREATE TABLE SYSSETTING (
  ST001 TEXT NOT NULL REFERENCES COMPANY (CO001),  -- company id
  ST002 TEXT NOT NULL,              -- setting name
  ST003 TEXT NOT NULL DEFAULT '',   -- value
  ST004 TEXT NOT NULL DEFAULT '',   -- what the setting means
  PRIMARY KEY (ST001, ST002)
);

-- Footer and sign-in blocks, chosen by a six-character code.
-- Lookup "CMSMS" "01" [kind] answers fields 0 to 4 of this table
-- (the form takes the code from field 0 and the lines from 2, 3, 4);
-- check "CMSMS" "01" [kind, code] answers [code, line 1, line 2, line 3].
CREATE TABLE CMSMS (
  MS001 TEXT NOT NULL CHECK (length(MS001) BETWEEN 1 AND 6),  -- 0 code
  MS002 TEXT NOT NULL,              -- 1 description
  MS003 TEXT NOT NULL DEFAULT '',   -- 2 line 1
  MS004 TEXT NOT NULL DEFAULT '',   -- 3 line 2
  MS005 TEXT NOT NULL DEFAULT '',   -- 4 line 3
  MS006 TEXT NOT NULL CHECK (MS006 IN ('1', '2')),  -- 5 kind: '1' footer, '2' sign-in
  PRIMARY KEY (MS006, MS001)
);

-- Per-program defaults of the footer and sign-in blocks. Check "CMSMT" "01"
-- [program id] answers this row; the report form reads fields 0, 1, 3-5
-- (footer) and 6, 7, 9-11 (sign-in). A block whose "may change" flag is not
-- 'Y' is locked on the form. The key is the last column.
CREATE TABLE CMSMT (
  MT001 TEXT NOT NULL DEFAULT '',   -- 0 footer code (CMSMS kind '1'; empty: none)
  MT002 TEXT NOT NULL DEFAULT 'Y' CHECK (MT002 IN ('Y', 'N')),  -- 1 footer may change
  MT003 TEXT NOT NULL DEFAULT 'N' CHECK (MT003 IN ('Y', 'N')),  -- 2 footer on every page
  MT004 TEXT NOT NULL DEFAULT '',   -- 3 footer line 1
  MT005 TEXT NOT NULL DEFAULT '',   -- 4 footer line 2
  MT006 TEXT NOT NULL DEFAULT '',   -- 5 footer line 3
  MT007 TEXT NOT NULL DEFAULT '',   -- 6 sign-in code (CMSMS kind '2'; empty: none)
  MT008 TEXT NOT NULL DEFAULT 'Y' CHECK (MT008 IN ('Y', 'N')),  -- 7 sign-in may change
  MT009 TEXT NOT NULL DEFAULT 'N' CHECK (MT009 IN ('Y', 'N')),  -- 8 sign-in on every page
  MT010 TEXT NOT NULL DEFAULT '',   -- 9 sign-in line 1
  MT011 TEXT NOT NULL DEFAULT '',   -- 10 sign-in line 2
  MT012 TEXT NOT NULL DEFAULT '',   -- 11 sign-in line 3
  MT013 TEXT NOT NULL PRIMARY KEY REFERENCES ADMMB (MB009)  -- 12 program id
);

-- Document types. Lookup "CMSMQ" "67" [nature, status, user id] answers
-- [code, name]; check "CMSMQ" "71" [code, nature, status] answers [name].
CREATE TABLE CMSMQ (
  MQ001 TEXT NOT NULL PRIMARY KEY CHECK (length(MQ001) BETWEEN 1 AND 4),  -- 0 type code
  MQ002 TEXT NOT NULL,              -- 1 name
  MQ003 TEXT NOT NULL,              -- 2 nature: 'Y4' maintenance inspection slip, ...
  MQ004 TEXT NOT NULL DEFAULT '2' CHECK (MQ004 IN ('1', '2', '3')),
                                    -- 3 status: '1' draft, '2' in use, '3' withdrawn
  MQ005 TEXT NOT NULL DEFAULT ''    -- 4 only this user may use it (empty: everyone)
);

-- Web report settings. Check "CMSMA" "02" [extension name] answers
-- [site address] (the report page is that address + "/Server/ReportView.aspx").
CREATE TABLE CMSMA (
  MA001 TEXT NOT NULL,              -- setting code: '01' report folder, '02' site address
  MA002 TEXT NOT NULL DEFAULT '',   -- value
  MA003 TEXT NOT NULL DEFAULT '',   -- extension name the setting is for (empty: every report)
  MA004 TEXT NOT NULL DEFAULT '',   -- description
  PRIMARY KEY (MA001, MA003)
);

-- Items (drugs). Lookup "INVMB" "11" [category] answers [item no, name,
-- pack size, unit]. The categories are named by SYS007 to SYS010.
CREATE TABLE INVMB (
  MB001 TEXT NOT NULL PRIMARY KEY CHECK (length(MB001) <= 20),  -- 0 item number
  MB002 TEXT NOT NULL,              -- 1 name
  MB003 TEXT NOT NULL DEFAULT '',   -- 2 pack size (strength and package)
  MB004 TEXT NOT NULL DEFAULT '',   -- 3 unit
  MB005 TEXT NOT NULL DEFAULT '',   -- 4 category 1 (SYS007): dosage form
  MB006 TEXT NOT NULL DEFAULT '',   -- 5 category 2 (SYS008): prescription class
  MB007 TEXT NOT NULL DEFAULT '',   -- 6 category 3 (SYS009): storage condition
  MB008 TEXT NOT NULL DEFAULT '',   -- 7 category 4 (SYS010): business scope
  MB009 TEXT NOT NULL DEFAULT '',   -- 8 manufacturer
  MB010 TEXT NOT NULL DEFAULT '',   -- 9 approval number
  MB011 INTEGER NOT NULL DEFAULT 90 CHECK (MB011 > 0),  -- 10 maintenance cycle in days
  MB012 TEXT NOT NULL DEFAULT 'N' CHECK (MB012 IN ('Y', 'N'))  -- 11 key maintenance item
);

-- Lots in stock, with the maintenance dates the report selects on.
-- Lookup "INVME" "02" [item no or empty] answers [lot no, item no, item
-- name, expected maintenance date].
CREATE TABLE INVME (
  ME001 TEXT NOT NULL REFERENCES INVMB (MB001),  -- 0 item number
  ME002 TEXT NOT NULL CHECK (length(ME002) <= 20),  -- 1 lot number
  ME003 TEXT NOT NULL,              -- 2 production date
  ME004 TEXT NOT NULL,              -- 3 expiry date
  ME005 TEXT NOT NULL DEFAULT '',   -- 4 warehouse
  ME006 REAL NOT NULL DEFAULT 0,    -- 5 quantity on hand
  ME007 TEXT NOT NULL,              -- 6 receipt date (into our warehouse)
  ME008 TEXT NOT NULL,              -- 7 expected maintenance date
  ME009 TEXT NOT NULL DEFAULT 'Y' CHECK (ME009 IN ('Y', 'N')),  -- 8 in stock
  ME010 TEXT NOT NULL DEFAULT '',   -- 9 last maintenance date (empty: none since receipt)
  PRIMARY KEY (ME001, ME002),
  CHECK (ME010 = '' OR (ME010 GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]' AND ME007 <= ME010)),
  CHECK (ME003 GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]'),
  CHECK (ME004 GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]'),
  CHECK (ME007 GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]'),
  CHECK (ME008 GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]'),
  CHECK (ME003 <= ME007 AND ME007 <= ME008 AND ME003 < ME004)
);
CREATE INDEX INVME_ME008 ON INVME (ME008);

-- Document numbering: the last serial handed out per counter and key. The
-- host's counter (outside/hostsvc, hostcounter.h) takes the next one inside
-- the writer's own transaction, so a rolled-back document gives its number back.
CREATE TABLE CMSNO (
  NO001 TEXT NOT NULL,              -- counter name, upper case ('KXVTA': inspection slips)
  NO002 TEXT NOT NULL,              -- key: document type and slip date ('YH01' || 'yyyymmdd')
  NO003 INTEGER NOT NULL DEFAULT 0 CHECK (NO003 >= 0),  -- last serial handed out
  PRIMARY KEY (NO001, NO002)
);

-- Maintenance inspection slips, written by the KXVR24 report (option
-- "生成养护药品检验单"): one slip per lot due, under a document type of nature
-- 'Y4', numbered slip date + four-digit serial per type and day. A slip is
-- the order to inspect; the inspector fills in the result and confirms it.
CREATE TABLE KXVTA (
  TA001 TEXT NOT NULL REFERENCES CMSMQ (MQ001),  -- 0 document type (nature 'Y4')
  TA002 TEXT NOT NULL CHECK (length(TA002) = 12),  -- 1 slip number: 'yyyymmdd' + serial '0001'
  TA003 TEXT NOT NULL,              -- 2 slip date
  TA004 TEXT NOT NULL,              -- 3 item number
  TA005 TEXT NOT NULL,              -- 4 lot number
  TA006 TEXT NOT NULL DEFAULT '',   -- 5 warehouse
  TA007 REAL NOT NULL DEFAULT 0,    -- 6 quantity on hand when the slip was made
  TA008 TEXT NOT NULL,              -- 7 expected maintenance date
  TA009 TEXT NOT NULL DEFAULT '',   -- 8 last maintenance date (empty: none)
  TA010 INTEGER NOT NULL DEFAULT 0 CHECK (TA010 >= 0),  -- 9 days overdue on the slip date
  TA011 TEXT NOT NULL DEFAULT '',   -- 10 inspection result (empty until inspected)
  TA012 TEXT NOT NULL DEFAULT 'N' CHECK (TA012 IN ('Y', 'N')),  -- 11 confirmed
  TA013 TEXT NOT NULL DEFAULT '',   -- 12 made by (user id)
  TA014 TEXT NOT NULL DEFAULT '',   -- 13 job number of the run that made it
  TA015 TEXT NOT NULL DEFAULT '',   -- 14 company id
  PRIMARY KEY (TA001, TA002),
  FOREIGN KEY (TA004, TA005) REFERENCES INVME (ME001, ME002),
  CHECK (TA003 GLOB '[12][0-9][0-9][0-9][01][0-9][0-3][0-9]'),
  CHECK (substr(TA002, 1, 8) = TA003)
);
CREATE INDEX KXVTA_LOT ON KXVTA (TA004, TA005);

-- Portal settings, read by the counter's "SimpleSQL" as
-- SELECT MA003 FROM KRNINTMA WHERE MA001 = 'StartupPortal' (or 'Portal WS').
CREATE TABLE KRNINTMA (
  MA001 TEXT NOT NULL PRIMARY KEY,  -- setting name
  MA002 TEXT NOT NULL DEFAULT '',   -- description
  MA003 TEXT NOT NULL DEFAULT ''    -- value
);

-- Message catalogue, answered by the host object's GetMessage (type,
-- number). Arguments are formatted into the text at each "%s"; a text holds
-- no other "%" and no ";" (texts are also used as arguments, which ";"
-- separates). The number of "%s" per message is listed in message_codes.txt.
CREATE TABLE MESSAGES (
  type TEXT NOT NULL CHECK (length(type) = 1),   -- C D E I Q W R ...
  number TEXT NOT NULL CHECK (number GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]'),
  text_zh_cn TEXT NOT NULL,         -- simplified Chinese (database code page 936)
  text_zh_tw TEXT NOT NULL,         -- traditional Chinese (database code page 950)
  text_en TEXT NOT NULL,            -- English (any other code page)
  note TEXT NOT NULL DEFAULT '',    -- when it is raised and what the arguments are
  PRIMARY KEY (type, number)
);

-- The queries behind the validator's CheckValue/QueryData and the lookup
-- window's F2GetData, by table name and query code. The key values of the
-- call are bound to ?1, ?2, ... in order (never spliced into the text).
CREATE TABLE QUERYDEF (
  QD001 TEXT NOT NULL,              -- table name as the caller passes it
  QD002 TEXT NOT NULL,              -- query code ("01", "67", ...)
  QD003 TEXT NOT NULL CHECK (QD003 IN ('C', 'L')),
                                    -- 'C' check (first row is the record), 'L' lookup (rows)
  QD004 TEXT NOT NULL,              -- SQL with ?1, ?2, ... for the key values
  QD005 TEXT NOT NULL DEFAULT '',   -- the key values, in order
  QD006 TEXT NOT NULL DEFAULT '[]', -- sample key values (JSON array) that find a row
  QD007 INTEGER NOT NULL DEFAULT 1, -- fields the callers rely on (minimum record width)
  PRIMARY KEY (QD001, QD002, QD003)
);

-- Portal users, served by the portal web-service stand-in (outside/portal)
-- as the answer to "PORTAL.getAllUser".
CREATE TABLE PORTALUSER (
  PU001 TEXT NOT NULL PRIMARY KEY,  -- portal user id
  PU002 TEXT NOT NULL,              -- name
  PU003 TEXT NOT NULL DEFAULT '',   -- mobile number
  PU004 TEXT NOT NULL DEFAULT ''    -- e-mail address
);
