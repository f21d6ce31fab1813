-- The ladder download: the whole ladder, or with VIEW=1 the short ladder a log-in of the game takes.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "teamnamePost=Bench%20Team%200"
if os.getenv("VIEW") == "1" then wrk.body = wrk.body .. "&ladderviewPost=1" end
