SELECT COUNT(*) FROM :tab;
SELECT * FROM T WHERE S IN (:a, :b, 'plate')
