-- Sample notes database for Tessary: a handful of documents stored the way
-- the rich-text editor saves them (Qt HTML), in several proportional and
-- monospace fonts, with named and point sizes, empty lines, a code listing
-- and non-ASCII text.  The build turns this file into sample/notes.db.
BEGIN TRANSACTION;
CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT);
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (1, 'Welcome to Tessary',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<h2 style=" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:14pt; font-weight:600;">Welcome to Tessary</span></h2>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Tessary keeps your notes in one small database file. Pick a note on the left to read it.</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-size:10pt;"><br /></span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Notes are rich text: </span><span style=" font-family:''Arial''; font-size:10pt; font-weight:600;">bold</span><span style=" font-family:''Arial''; font-size:10pt;">, </span><span style=" font-family:''Arial''; font-size:10pt; font-style:italic;">italic</span><span style=" font-family:''Arial''; font-size:10pt;">, </span><span style=" font-family:''Arial''; font-size:10pt; text-decoration: underline;">underlined</span><span style=" font-family:''Arial''; font-size:10pt;"> and </span><span style=" font-family:''Courier New''; font-size:10pt;">code</span><span style=" font-family:''Arial''; font-size:10pt;"> can all be mixed in one line.</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt; color:#808080;">Press Ctrl+Q to quit.</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (2, 'Team meeting 2024-03-12',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:14pt; font-weight:600;">Team meeting, Tuesday 12 March 2024</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Present: José, Zoë, Łukasz, Ingrid, Søren. Apologies: François.</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:''Times New Roman''; font-size:12pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt; font-weight:600;">Decisions</span></p>
<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; -qt-list-indent: 1;">
<li style=" margin-top:12px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Release 2.4 moves to 2 April; the installer still needs signing.</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Zoë owns the migration guide, first draft by Friday.</span></li>
<li style=" margin-top:0px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Budget for the café offsite (≈ 450 €) approved.</span></li></ul>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt; font-weight:600;">Action items</span></p>
<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; -qt-list-indent: 1;">
<li style=" margin-top:12px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Łukasz: re-run the import benchmark on the 50 000-note database.</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Ingrid: check why the sync log shows </span><span style=" font-family:''Consolas''; font-size:11pt;">ERR_TIMEOUT</span><span style=" font-family:''Times New Roman''; font-size:12pt;"> twice a day.</span></li>
<li style=" margin-top:0px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Søren: book the room for the retrospective.</span></li></ul>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:12pt; font-style:italic;">Next meeting: 26 March, 10:00.</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (3, 'Backup script',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:10pt;">Nightly backup of the notes folder. Runs from cron at 02:30; keeps 14 days.</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:10pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">#!/bin/sh</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">set -eu</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">SRC=&quot;$HOME/Documents/notes&quot;</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">DEST=/mnt/backup/notes</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">STAMP=$(date +%Y-%m-%d)</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:''DejaVu Sans Mono''; font-size:9pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">mkdir -p &quot;$DEST&quot;</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">sqlite3 &quot;$SRC/notes.db&quot; &quot;.backup ''$DEST/notes-$STAMP.db''&quot;</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">find &quot;$DEST&quot; -name ''notes-*.db'' -mtime +14 -delete &amp;&amp; echo &quot;backup ok&quot; &gt;&gt; /var/log/notes-backup.log</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:10pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:10pt;">Crontab line: </span><span style=" font-family:''DejaVu Sans Mono''; font-size:9pt;">30 2 * * * /usr/local/bin/notes-backup</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (4, 'Ratatouille',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:large; font-weight:600;">Ratatouille niçoise</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium; font-style:italic;">Pour 4 personnes — préparation 30 min, cuisson 1 h.</span></p>
<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; -qt-list-indent: 1;">
<li style=" margin-top:12px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">2 aubergines</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">3 courgettes</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">2 poivrons (rouge et jaune)</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">4 tomates bien mûres</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">1 oignon, 3 gousses d’ail</span></li>
<li style=" margin-top:0px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">huile d’olive, thym, laurier, sel, poivre</span></li></ul>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;">Couper les légumes en dés. Faire revenir l’oignon et l’ail, puis ajouter les poivrons, les aubergines et les courgettes l’un après l’autre. Ajouter les tomates et les herbes, couvrir et laisser mijoter à feu doux. Servir tiède ; c’est encore meilleur le lendemain.</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:medium;"><br /></span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:small;">Tip: don’t crowd the pan, or the vegetables stew instead of browning.</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (5, 'Todo this week',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Consolas''; font-size:12pt; font-weight:600;">TODO</span></p>
<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; -qt-list-indent: 1;">
<li style=" margin-top:12px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Consolas''; font-size:small;">[x] renew the domain</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Consolas''; font-size:small;">[ ] answer Dmitri about the conference talk</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Consolas''; font-size:small;">[ ] replace the bike chain</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Consolas''; font-size:small;">[ ] file the expense report (train + hotel)</span></li>
<li style=" margin-top:0px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Consolas''; font-size:small;">[ ] read chapter 7 of the compilers book</span></li></ul>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-size:10pt;"><br /></span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:small; color:#808080;">Someday: learn enough Japanese to order ramen without pointing.</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (6, 'Typography: line-height',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Times New Roman''; font-size:14pt; font-weight:600;">Notes on line-height</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; line-height:150%;"><span style=" font-family:''Times New Roman''; font-size:12pt;">In CSS, line-height sets the distance between baselines. A unitless value such as 1.5 scales with the font size, which is why it is the safest choice for body text.</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; line-height:150%;"><span style=" font-family:''Times New Roman''; font-size:12pt;">Qt stores a proportional line-height as a percentage, e.g. </span><span style=" font-family:''Courier New''; font-size:10pt;">line-height:150%;</span><span style=" font-family:''Times New Roman''; font-size:12pt;"> on the paragraph.</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:10pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Rule of thumb: 120–145 % for paragraphs, tighter for headings, looser for narrow columns.</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (7, '東京旅行 / Tokyo trip',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:14pt; font-weight:600;">東京旅行メモ</span></p>
<ul style="margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: 0px; -qt-list-indent: 1;">
<li style=" margin-top:12px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:11pt;">1日目：浅草寺、隅田川クルーズ</span></li>
<li style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:11pt;">2日目：築地場外市場で朝ごはん、銀座</span></li>
<li style=" margin-top:0px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''DejaVu Sans''; font-size:11pt;">3日目：鎌倉へ日帰り（大仏・鶴岡八幡宮）</span></li></ul>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Useful phrases: すみません (excuse me), ありがとうございます (thank you), 駅はどこですか (where is the station?).</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;">Suica card balance: ¥3,200</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Hotel: 〒160-0022 東京都新宿区新宿 3-1</span></p></body></html>');
INSERT INTO DocObj (docID, docDisplayName, docData) VALUES (8, 'SQL cheat sheet',
'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">
<html><head><meta name="qrichtext" content="1" /><style type="text/css">
p, li { white-space: pre-wrap; }
</style></head><body style=" font-family:''Sans Serif''; font-size:9pt; font-weight:400; font-style:normal;">
<p style=" margin-top:12px; margin-bottom:12px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:12pt; font-weight:600;">SQLite snippets I keep looking up</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Quote a string with single quotes; a quote inside it is written twice:</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;">SELECT docDisplayName FROM DocObj WHERE docDisplayName = ''Bob''''s notes'';</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:''Lucida Console''; font-size:9pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;">-- largest documents first</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;">SELECT docID, length(docData) AS size</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;">  FROM DocObj</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;"> ORDER BY size DESC</span></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;"> LIMIT 10;</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:''Lucida Console''; font-size:9pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Lucida Console''; font-size:9pt;">PRAGMA integrity_check;</span></p>
<p style="-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:10pt;"><br /></p>
<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"><span style=" font-family:''Arial''; font-size:10pt;">Copy a database while it is in use: </span><span style=" font-family:''Courier New'', ''Courier''; font-size:10pt;">.backup notes-copy.db</span><span style=" font-family:''Arial''; font-size:10pt;"> in the shell.</span></p></body></html>');
COMMIT;
