DROP TABLE TT;
CREATE TABLE TT (
  ID INTEGER,
  TS TIMESTAMP,
  TM TIME,
  N VARCHAR(20), 
  INDEX TT_TS (TS)
);
INSERT INTO TT values (1, '1899-12-30 10:00:00', ToDate('10:00:00','HH24:NN:SS'), 'literal');
INSERT INTO TT values (2, '1899-12-30 00:00:00', ToDate('00:00:00','HH24:NN:SS'), 'midnight');
INSERT INTO TT values (3, '1899-12-30 23:59:59', ToDate('23:59:59','HH24:NN:SS'), 'last ms');
INSERT INTO TT values (4, '1899-12-30 10:00:00', ToDate('10:00:00','HH24:NN:SS'), 'real 1899-12-30');
INSERT INTO TT values (5, '2024-06-13 08:30:00', ToDate('08:30:00','HH24:NN:SS'), 'a day');
INSERT INTO TT values (6, '0001-01-01 00:00:00', ToDate('01:00:00','HH24:NN:SS'), 'first day');
INSERT INTO TT values (7, '1899-12-30 07:00:00', ToDate('07:00:00','HH24:NN:SS'), 'by update');
INSERT INTO TT values (8, '1899-12-30 08:30:00', ToDate('08:30:00','HH24:NN:SS'), 'by select');
INSERT INTO TT values (9, '1899-12-30 13:05:00', ToDate('13:05:00','HH24:NN:SS'), 'by cast');
INSERT INTO TT values (10, NULL, NULL, 'null');
INSERT INTO TT values (11, '1899-12-29 23:00:00', ToDate('23:00:00','HH24:NN:SS'), 'day before');

